/*
 * Leads from the SDK's start to the loading of the game through callbacks. Start leads to
 * onInitSuccess, which passes on the acceptance, and onAcceptAgreement then either quits or
 * continues. Each step begins only when the SDK has answered the one before.
 */
#include "launcher/mainferrowsdk.h"

#include <string>

#include "launcher/LoadDllPkg.h"
#include "platform/crashreport/CrashReport.h"
#include "platform/engine/Application.h"
#include "platform/engine/EngineLog.h"
#include "publisher_sdk/FerrowSdk.h"

void mainferrowsdk::Start() {
    Engine::Debug::LogError("FerrowSdk setListener");
    // Registered before init, so that an answer given during init already finds its listener.
    ferrowsdk::FerrowSdk::getInstance().setListener(this);
    Engine::Debug::LogError("FerrowSdk init");
    ferrowsdk::FerrowSdk::getInstance().init();
    Engine::Debug::LogError("FerrowSdk init ok");
}

void mainferrowsdk::TessalytapAcceptAgreem() {
    ferrowsdk::FerrowSdk::getInstance().acceptAgreement(true);
}

void mainferrowsdk::onInitSuccess() {
    Engine::Debug::LogError("FerrowSdk onInitSuccess");
    TessalytapAcceptAgreem();
}

void mainferrowsdk::onAcceptAgreement(bool isAgree) {
    Engine::Debug::LogError(std::string("FerrowSdk onAcceptAgreement =") + (isAgree ? "True" : "False"));
    if (!isAgree) {
        Engine::Application::Quit();
        return;
    }
    IsInit = true;
    // Started ahead of StartLoad, so that a crash while loading is already covered.
    CrashReport::Client::Instance().Start();
    // A scene without a boot controller has nobody to hand over to.
    if (!LoadDllPkg::inst) {
        Engine::Debug::LogError("mainferrowsdk: the launcher scene has no LoadDllPkg");
        return;
    }
    LoadDllPkg::inst->StartLoad();
}
