#pragma once
// The game-analytics facade: design and progression events go to the engine's analytics sink.
// Events sent before the sink is set up are queued there, not lost; nothing identifies the device.
// EventAnalytics has the operations of a second analytics service that is not connected.
#include <string>

#include "engine/scene/Describe.h"
#include "engine/scene/SceneObject.h"

namespace game {

class GAManager final : public engine::Component {
public:
    static bool isCreated;
    static GAManager* Instance();

    void LogEvent(std::string eventName);
    // Status 1 start, 2 complete, 3 fail; anything else is refused with a warning.
    void LogProgressionEvent(int progressionStatus, std::string eventName);
    void GAProgressionLevelStarted(std::string missionName, std::string levelNo);
    void GAProgressionLevelCompleted(std::string missionName, std::string levelNo);
    void GAProgressionLevelFailed(std::string missionName, std::string levelNo);

    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

    static void describe(engine::Describe<GAManager>& d);

private:
    bool m_first = false;
};

class EventAnalytics final : public engine::Component {
public:
    static bool isCreated;
    static EventAnalytics* Instance();

    void AnalyticsLogin() {}
    void AnalyticsProgress() {}
    void AnalyticsScore() {}
    void AnalyticsGroupJoin() {}
    void AnalyticsLevelUp() {}
    void ResetAnalyticsData() {}
    void LogEvent(std::string) {}
    void LogEventlevelStart(int) {}
    void LogEventMissionComplete(int) {}
    void LogEventMissionFailed(int) {}
    void LogEventMissionComplete(std::string, int) {}
    void LogEventMissionFailed(std::string, int) {}
    void DebugLog(std::string s);

    void onCreate() override;
    void onDestroy() override;

    static void describe(engine::Describe<EventAnalytics>& d);

private:
    bool m_first = false;
};

} // namespace game
