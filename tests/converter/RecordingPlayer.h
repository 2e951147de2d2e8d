// A session player that records what it is asked, in a state the test sets,
// for the session's and the transport's tests without audio.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "converter/ConverterSession.h"
#include "converter/SessionPlayer.h"

namespace keld::test {

class RecordingPlayer final : public converter::SessionPlayer {
public:
    void TakeFile(const QString& path, bool playable) override { taken.emplace_back(path, playable); }
    bool HasFile() const override { return hasFile; }
    void StartLoading(const QString& path, const std::string& fileName, converter::EnergySink energy) override
    {
        loads.emplace_back(path, fileName);
        sink = std::move(energy);
    }
    bool Loading() const override { return loading; }
    int Volume() const override { return volume; }
    void SetVolume(int value) override { volume = value; }

    State PlayState() const override { return state; }
    std::int64_t Position() const override { return position; }
    std::int64_t FileLength() const override { return fileLength; }
    void SetPosition(std::int64_t milliseconds) override { Call("SetPosition " + std::to_string(milliseconds)); }
    void Play() override { Call("Play"); }
    void PlayRange(int from, int until, const QString& stopText) override
    {
        Call("PlayRange " + std::to_string(from) + " " + std::to_string(until) + " " + stopText.toStdString());
    }
    void Pause() override { Call("Pause"); }
    void Resume() override { Call("Resume"); }
    void Stop() override
    {
        ++stops;
        Call("Stop");
    }
    void WarnLoading() override { Call("WarnLoading"); }
    void ShowStoppedAt(int milliseconds) override { Call("ShowStoppedAt " + std::to_string(milliseconds)); }

    /// Ends the last load as the real player does: the energy handed over,
    /// then the load's end reported to `session`.
    void EndLoad(converter::ConverterSession& session)
    {
        sink({}, 0, 48000);
        session.AudioLoaded();
        session.LoadFinished();
    }

    std::vector<std::pair<QString, bool>> taken;
    std::vector<std::pair<QString, std::string>> loads;
    converter::EnergySink sink;
    int stops = 0;
    int volume = 1234;
    bool hasFile = true;
    bool loading = false;
    State state = State::Stopped;
    std::int64_t position = 0;
    std::int64_t fileLength = 16000;
    std::vector<std::string> calls;  ///< the transport's requests, in order

private:
    void Call(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace keld::test
