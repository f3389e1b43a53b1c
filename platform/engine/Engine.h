#pragma once

// The engine layer in one include.
//
// Writing a component: derive from Engine::Component, give it public fields
// with their defaults, and override the lifecycle steps it needs (Awake,
// OnEnable, Start, Update, OnGUI, OnDisable, OnDestroy; see Component.h).
// Methods that Invoke or messages call by name are registered in the
// constructor or in Awake:
//
//   class Spinner : public Engine::Component {
//   public:
//       float speed = 1;
//       Engine::SceneObject* target = nullptr;
//       Spinner() { RegisterMethod("Stop", [this] { speed = 0; }); }
//       void Start() override { StartRoutine(Spin()); }
//   private:
//       Engine::Routine Spin() {
//           while (true) {
//               co_await Engine::WaitSeconds{0.5};
//               ...
//           }
//       }
//   };
//
// A component that scene descriptions create is registered once, at start-up,
// with the fields a description may set (static registrars in static
// libraries are dropped by the linker, so call a registration function):
//
//   Engine::RegisterComponent<Spinner>("Spinner").Field("speed", &Spinner::speed)
//       .Field("target", &Spinner::target);
//
// Everything runs on the main thread; other threads hand work over with
// MainThreadQueue::Post (Runtime::MainQueue()).
#include "platform/engine/Application.h"
#include "platform/engine/AsyncOperation.h"
#include "platform/engine/BuiltinResources.h"
#include "platform/engine/Component.h"
#include "platform/engine/ComponentRegistry.h"
#include "platform/engine/EngineLog.h"
#include "platform/engine/MainThreadQueue.h"
#include "platform/engine/Math.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/SceneDescription.h"
#include "platform/engine/SceneObject.h"
