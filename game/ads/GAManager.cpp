/*
 * Forwards the game's analytics calls to the shared sink and registers two services, GAManager and
 * EventAnalytics. GAManager turns level starts, completions and failures into progression events,
 * and its onStart initializes the sink with the folder to write to. Both components register in
 * onCreate and unregister in onDestroy, and their Instance methods look up the registered one. The
 * describe methods expose the operations by name.
 */
#include "game/ads/GAManager.h"

#include "engine/core/Log.h"
#include "engine/prefs/PreferenceStore.h"
#include "engine/scene/World.h"
#include "engine/services/AnalyticsSink.h"
#include "engine/services/AppServices.h"
#include "game/ads/ServiceSettings.h"
#include "game/progression/PersistentService.h"

namespace game {

namespace {
engine::Ref<GAManager> g_ga;
engine::Ref<EventAnalytics> g_events;

engine::AnalyticsSink& sink() {
    return engine::AnalyticsSink::shared();
}
} // namespace

bool GAManager::isCreated = false;
// Each service has its own flag and its own reference, so registering or removing one leaves the
// state of the other alone.
bool EventAnalytics::isCreated = false;

GAManager* GAManager::Instance() {
    return findService(g_ga);
}

void GAManager::LogEvent(std::string eventName) {
    sink().designEvent(eventName);
}

void GAManager::LogProgressionEvent(int progressionStatus, std::string eventName) {
    using S = engine::ProgressionStatus;
    // The status arrives as a plain number through the described operation, so it is checked
    // before it is used as an index; 0 or 4 would read outside the array below.
    if (progressionStatus < 1 || progressionStatus > 3) {
        engine::Log::warning("progression status " + std::to_string(progressionStatus) +
                                 " is not 1 (start), 2 (complete) or 3 (fail); the event is dropped",
                             object().path());
        return;
    }
    // Ordered so that the status less one is the index: 2 reads statuses[1], which is Complete.
    const S statuses[] = {S::Start, S::Complete, S::Fail};
    sink().progressionEvent(statuses[progressionStatus - 1], eventName);
}

// The status is fixed by the method, so no range check is needed here or in the two methods below.
// The mission name goes to the sink first and the level second.
void GAManager::GAProgressionLevelStarted(std::string missionName, std::string levelNo) {
    sink().progressionEvent(engine::ProgressionStatus::Start, missionName, levelNo);
}

void GAManager::GAProgressionLevelCompleted(std::string missionName, std::string levelNo) {
    sink().progressionEvent(engine::ProgressionStatus::Complete, missionName, levelNo);
}

void GAManager::GAProgressionLevelFailed(std::string missionName, std::string levelNo) {
    sink().progressionEvent(engine::ProgressionStatus::Fail, missionName, levelNo);
}

void GAManager::onCreate() {
    registerService(*this, isCreated, m_first, g_ga);
}

// The sink writes into the save folder; the service keys are read but go nowhere (no service is
// connected), and are never logged.
void GAManager::onStart() {
    // The sink is shared by the whole process, so a manager that starts after it has been
    // initialized leaves its options as they are. A component whose m_first is false does not set
    // it up either.
    if (!m_first || sink().initialized()) return;
    (void)ServiceSettings::get();
    engine::AnalyticsOptions options;
    options.folder = engine::persistentDataFolder();
    sink().initialize(options);
}

void GAManager::onDestroy() {
    unregisterService(*this, isCreated, m_first, g_ga);
}

void GAManager::describe(engine::Describe<GAManager>& d) {
    using G = GAManager;
    d.op("LogEvent", &G::LogEvent)
        .op("LogProgressionEvent", &G::LogProgressionEvent)
        .op("GAProgressionLevelStarted", &G::GAProgressionLevelStarted)
        .op("GAProgressionLevelCompleted", &G::GAProgressionLevelCompleted)
        .op("GAProgressionLevelFailed", &G::GAProgressionLevelFailed);
}

EventAnalytics* EventAnalytics::Instance() {
    return findService(g_events);
}

void EventAnalytics::DebugLog(std::string s) {
    // Goes to the debug log of the app services and not to the analytics sink, so it records no
    // event.
    engine::AppServices::debugLog(s);
}

void EventAnalytics::onCreate() {
    registerService(*this, isCreated, m_first, g_events);
}

void EventAnalytics::onDestroy() {
    unregisterService(*this, isCreated, m_first, g_events);
}

void EventAnalytics::describe(engine::Describe<EventAnalytics>& d) {
    using E = EventAnalytics;
    // LogEventMissionComplete and LogEventMissionFailed are overloaded, so a cast has to choose
    // which member pointer is meant. Both forms are registered under the same name, one taking a
    // number and the other a text and a number.
    d.op("AnalyticsLogin", &E::AnalyticsLogin)
        .op("AnalyticsProgress", &E::AnalyticsProgress)
        .op("AnalyticsScore", &E::AnalyticsScore)
        .op("AnalyticsGroupJoin", &E::AnalyticsGroupJoin)
        .op("AnalyticsLevelUp", &E::AnalyticsLevelUp)
        .op("ResetAnalyticsData", &E::ResetAnalyticsData)
        .op("LogEvent", &E::LogEvent)
        .op("LogEventlevelStart", &E::LogEventlevelStart)
        .op("LogEventMissionComplete", static_cast<void (E::*)(int)>(&E::LogEventMissionComplete))
        .op("LogEventMissionFailed", static_cast<void (E::*)(int)>(&E::LogEventMissionFailed))
        .op("LogEventMissionComplete",
            static_cast<void (E::*)(std::string, int)>(&E::LogEventMissionComplete))
        .op("LogEventMissionFailed", static_cast<void (E::*)(std::string, int)>(&E::LogEventMissionFailed))
        .op("DebugLog", &E::DebugLog);
}

FIELDOPS_COMPONENT(GAManager);
FIELDOPS_COMPONENT(EventAnalytics);

} // namespace game
