// Gameplay code includes the bridge's headers; no JNI type may come with
// them. This file fails to compile when one does.
#include "publisher_sdk/FerrowSdk.h"
#include "publisher_sdk/FerrowSdkDemo.h"
#include "publisher_sdk/FerrowSdkListener.h"
#include "publisher_sdk/FerrowSdkNative.h"
#include "publisher_sdk/FerrowSupportAndroid.h"
#include "publisher_sdk/Records.h"
#include "publisher_sdk/SharedContent.h"
#include "publisher_sdk/TextComponents.h"

#ifdef JNI_VERSION_1_1
#error "a publisher_sdk header includes <jni.h>"
#endif
