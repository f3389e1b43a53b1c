# Builds the sample content (cmake -P, run by the build):
#   -DTOOL=<veldmark-content> -DSOURCE=<samples/content/source> -DMODULE=<gameplay module>
#   -DRESOURCES=<folder of ResPackage files> -DWORK=<work folder> -DPLAYER_DIR=<player's folder>
# The development key pair is made once in WORK/keys and never replaced, so
# the player's built-in key stays the one the content was signed with.
set(keys ${WORK}/keys)
if(NOT EXISTS ${keys}/publisher.sec)
  file(MAKE_DIRECTORY ${keys})
  execute_process(COMMAND ${TOOL} keygen ${keys}/publisher.pub ${keys}/publisher.sec
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "development key pair: veldmark-content keygen failed")
  endif()
endif()

set(stage ${WORK}/source)
file(REMOVE_RECURSE ${stage})
file(COPY ${SOURCE}/ DESTINATION ${stage})
file(MAKE_DIRECTORY ${stage}/code)
file(COPY_FILE ${MODULE} ${stage}/code/veldmark_gameplay.so)
if(RESOURCES)
  file(COPY ${RESOURCES}/ DESTINATION ${stage}/res)
endif()

# A sequence that grows with the time of the build, so a player whose data
# folder saw content from an earlier build folder takes this one too.
string(TIMESTAMP sequence "%s" UTC)
execute_process(COMMAND ${TOOL} build ${stage} ${WORK}/out --key ${keys}/publisher.sec --sequence ${sequence}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sample content: veldmark-content build failed")
endif()

foreach(folder content builtin)
  file(REMOVE_RECURSE ${PLAYER_DIR}/${folder})
  file(COPY ${WORK}/out/${folder} DESTINATION ${PLAYER_DIR})
endforeach()
