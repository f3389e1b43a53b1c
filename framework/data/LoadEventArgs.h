/*
 * Carries news of a load from a data service to its event handlers in objects taken from the
 * reference pool. Each of the four class templates takes the final event class as its parameter,
 * so Create can acquire that exact class and still fill the fields held in the base. LoadPattern
 * calls Create from the function it hands to Raise, and Clear puts the fields back to their
 * initial values. The macros at the end generate the final classes for one service and their type
 * descriptors.
 */
#pragma once

// Gameplay code and scene files use these names; keep their spelling.

#include <any>
#include <cstdint>
#include <string>
#include <utility>

#include "framework/core/KorvaneEventArgs.h"
#include "framework/core/ReferencePool.h"

// The four shapes of the data services' load events. Each service names its
// own classes after them and gives the asset name its own accessor
// (ConfigAssetName, DictionaryAssetName, DataTableAssetName).
namespace Korvane::LoadEvents {

// Derived is the class that inherits from this template, which lets the static Create return the
// concrete type without a cast. LoadPattern raises this shape only after the helper has answered
// true. If a success handler then throws and a failure handler is attached, the failure event
// follows for the same asset, so a listener can receive both.
template <class Derived>
class SuccessArgs : public KorvaneEventArgs {
public:
    // The same as the service's own accessor (ConfigAssetName, ...).
    const std::string& AssetName() const noexcept { return m_AssetName; }
    float Duration() const noexcept { return m_Duration; }
    const std::any& UserData() const noexcept { return m_UserData; }

    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved in; the check misreads the template
    static Derived* Create(std::string assetName, float duration, std::any userData) {
        // Derived is still incomplete while its base is being instantiated. This compiles because
        // the body of a template's member function is instantiated only when it is used.
        Derived* e = ReferencePool::Acquire<Derived>();
        e->m_AssetName = std::move(assetName);
        e->m_Duration = duration;
        e->m_UserData = std::move(userData);
        return e;
    }
    // A field added to the class must be reset here and set in Create, or a reused object could
    // show the value of an earlier load. Resetting the std::any destroys what it holds, so an idle
    // object does not keep the caller's data alive.
    void Clear() override {
        m_AssetName.clear();
        m_Duration = 0;
        m_UserData.reset();
    }

protected:
    std::string m_AssetName;
    float m_Duration = 0;
    std::any m_UserData;
};

// LoadPattern raises this shape for a load the resource manager reports as failed and for an
// exception thrown while the data is delivered. With no failure handler attached, no object is
// created and the exception goes to the resource manager instead.
template <class Derived>
class FailureArgs : public KorvaneEventArgs {
public:
    const std::string& AssetName() const noexcept { return m_AssetName; }
    // Either the service's load-failure text with asset name, status and message filled in, or the
    // text of the exception that stopped the delivery.
    const std::string& ErrorMessage() const noexcept { return m_ErrorMessage; }
    const std::any& UserData() const noexcept { return m_UserData; }

    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved in; the check misreads the template
    static Derived* Create(std::string assetName, std::string errorMessage, std::any userData) {
        Derived* e = ReferencePool::Acquire<Derived>();
        e->m_AssetName = std::move(assetName);
        e->m_ErrorMessage = std::move(errorMessage);
        e->m_UserData = std::move(userData);
        return e;
    }
    void Clear() override {
        m_AssetName.clear();
        m_ErrorMessage.clear();
        m_UserData.reset();
    }

protected:
    std::string m_AssetName;
    std::string m_ErrorMessage;
    std::any m_UserData;
};

// LoadPattern raises this shape for assets only: its callbacks for binary files include no
// progress function.
template <class Derived>
class UpdateArgs : public KorvaneEventArgs {
public:
    const std::string& AssetName() const noexcept { return m_AssetName; }
    // Passed on as the resource manager reported it; the range is not checked here.
    float Progress() const noexcept { return m_Progress; }
    const std::any& UserData() const noexcept { return m_UserData; }

    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved in; the check misreads the template
    static Derived* Create(std::string assetName, float progress, std::any userData) {
        Derived* e = ReferencePool::Acquire<Derived>();
        e->m_AssetName = std::move(assetName);
        e->m_Progress = progress;
        e->m_UserData = std::move(userData);
        return e;
    }
    void Clear() override {
        m_AssetName.clear();
        m_Progress = 0;
        m_UserData.reset();
    }

protected:
    std::string m_AssetName;
    float m_Progress = 0;
    std::any m_UserData;
};

// Like the update shape, this one comes from asset loads only. AssetName is the asset that was
// asked for, and DependencyAssetName is the one it depends on.
template <class Derived>
class DependencyAssetArgs : public KorvaneEventArgs {
public:
    const std::string& AssetName() const noexcept { return m_AssetName; }
    const std::string& DependencyAssetName() const noexcept { return m_DependencyAssetName; }
    int32_t LoadedCount() const noexcept { return m_LoadedCount; }
    int32_t TotalCount() const noexcept { return m_TotalCount; }
    const std::any& UserData() const noexcept { return m_UserData; }

    // The values are moved in; the check misreads the template.
    // NOLINTBEGIN(performance-unnecessary-value-param)
    static Derived* Create(std::string assetName, std::string dependencyAssetName, int32_t loadedCount,
                           int32_t totalCount, std::any userData) {
        Derived* e = ReferencePool::Acquire<Derived>();
        e->m_AssetName = std::move(assetName);
        e->m_DependencyAssetName = std::move(dependencyAssetName);
        // The two counts share a type, as do the two names, so arguments in the wrong order would
        // still compile. The order is loaded before total.
        e->m_LoadedCount = loadedCount;
        e->m_TotalCount = totalCount;
        e->m_UserData = std::move(userData);
        return e;
    }
    // NOLINTEND(performance-unnecessary-value-param)
    void Clear() override {
        m_AssetName.clear();
        m_DependencyAssetName.clear();
        m_LoadedCount = 0;
        m_TotalCount = 0;
        m_UserData.reset();
    }

protected:
    std::string m_AssetName;
    std::string m_DependencyAssetName;
    int32_t m_LoadedCount = 0;
    int32_t m_TotalCount = 0;
    std::any m_UserData;
};

}  // namespace Korvane::LoadEvents

// Declares the four load-event classes of a service, for example
// KORVANE_LOAD_EVENT_ARGS(Config, ConfigAssetName) declares
// LoadConfigSuccessEventArgs and its three siblings; the service's .cpp
// defines their type descriptors with KORVANE_DEFINE_LOAD_EVENT_ARGS.
#define KORVANE_LOAD_EVENT_ARGS_ONE(Service, Shape, AssetNameAccessor)                 \
    class Load##Service##Shape##EventArgs final                                        \
        : public ::Korvane::LoadEvents::Shape##Args<Load##Service##Shape##EventArgs> { \
        KORVANE_CLASS(Load##Service##Shape##EventArgs)                                 \
    public:                                                                            \
        const std::string& AssetNameAccessor() const noexcept { return m_AssetName; }  \
    };
// Shape is used twice, in the class name and in the template's name: Success gives
// LoadConfigSuccessEventArgs, derived from SuccessArgs. The classes are declared where the macro
// stands, so it belongs inside the service's namespace.
#define KORVANE_LOAD_EVENT_ARGS(Service, AssetNameAccessor)          \
    KORVANE_LOAD_EVENT_ARGS_ONE(Service, Success, AssetNameAccessor) \
    KORVANE_LOAD_EVENT_ARGS_ONE(Service, Failure, AssetNameAccessor) \
    KORVANE_LOAD_EVENT_ARGS_ONE(Service, Update, AssetNameAccessor)  \
    KORVANE_LOAD_EVENT_ARGS_ONE(Service, DependencyAsset, AssetNameAccessor)
// Namespace must be a string literal, because it is joined to its neighbours by literal
// concatenation: "Korvane.Localization" with Dictionary gives
// "Korvane.Localization.LoadDictionarySuccessEventArgs". The base is given as KorvaneEventArgs,
// since the templates in between declare no descriptor of their own.
#define KORVANE_DEFINE_LOAD_EVENT_ARGS(Service, Namespace)                                               \
    KORVANE_DEFINE_CLASS(Load##Service##SuccessEventArgs, Namespace ".Load" #Service "SuccessEventArgs", \
                         ::Korvane::KorvaneEventArgs)                                                    \
    KORVANE_DEFINE_CLASS(Load##Service##FailureEventArgs, Namespace ".Load" #Service "FailureEventArgs", \
                         ::Korvane::KorvaneEventArgs)                                                    \
    KORVANE_DEFINE_CLASS(Load##Service##UpdateEventArgs, Namespace ".Load" #Service "UpdateEventArgs",   \
                         ::Korvane::KorvaneEventArgs)                                                    \
    KORVANE_DEFINE_CLASS(Load##Service##DependencyAssetEventArgs,                                        \
                         Namespace ".Load" #Service "DependencyAssetEventArgs", ::Korvane::KorvaneEventArgs)
