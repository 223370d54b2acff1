#pragma once
// A running train to drive: the viewer test document with the simulation
// installed, a clock the test sets, the script events recorded, and the
// keyboard, pad 0 and the interface's Control and Shift as the test holds
// them.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "layout/objects/trains/train.h"
#include "sim/run_install.h"
#include "sim/train_driving.h"
#include "viewer/viewer_test_document.h"

namespace kzr_test {

class HeldInput : public CTrainDriveInput {
public:
    bool IsKeyDown(int virtualKey) const override { return keys.count(virtualKey) != 0; }
    std::uint16_t PadButtons() const override { return buttons; }
    std::int16_t PadLeftY() const override { return leftY; }
    bool InterfaceControl() const override { return control; }
    bool InterfaceShift() const override { return shift; }

    std::set<int> keys;
    std::uint16_t buttons = 0;
    std::int16_t leftY = 0;
    bool control = false, shift = false;
};

class EventLog : public CScriptEventSink {
public:
    void SendEvent(CKZRData&, std::string_view event, std::span<const ScriptEventValue> values) override
    {
        std::string text(event);
        for (const ScriptEventValue& v : values)
            text += " " + std::string(v.key) + "=" + std::to_string(v.value);
        events.push_back(text);
    }
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& e : events)
            n += e == text ? 1 : 0;
        return n;
    }
    std::vector<std::string> events;
};

class TrainDriveTest : public ViewerDocumentTest {
protected:
    TrainDriveTest()
    {
        InstallSimRuntime();
        document->SetRunClock([this] { return now; });
        document->SetScriptEvents(&events);
        SetTrainDriveInput(&input);
    }
    ~TrainDriveTest() override
    {
        SetTrainDriveInput(nullptr);
        if (world && !world->IsReleased())
            world->ViewerRelease();
        RemoveSimRuntime();
        document->SetScriptEvents(nullptr);
    }
    // A train of `cars` cars on piece 5 of a ten-piece track, running.
    CKZRSYSTrain& StartedTrain(int cars = 3)
    {
        track = Track(1000, 1000, 10);
        train = Train(track[5], cars);
        train->maxSpeedOverride = 120.0f;
        Start();
        events.events.clear();
        return *train;
    }
    // Frames of the train's keys alone at the given rate.
    void Drive(double seconds, double rate = 60.0)
    {
        const int frames = static_cast<int>(std::lround(seconds * rate));
        for (int i = 0; i < frames; ++i) {
            now += 1.0 / rate;
            CTrainDriving::ProcessFocusKeys(*train, input);
        }
    }
    void Frame()
    {
        now += 1.0 / 60.0;
        CTrainDriving::ProcessFocusKeys(*train, input);
    }

    double now = 0.0;
    HeldInput input;
    EventLog events;
    std::vector<CKZRData*> track;
    CKZRSYSTrain* train = nullptr;
};

} // namespace kzr_test
