// The session's player over the playback engine.
#pragma once

#include "converter/SessionPlayer.h"

namespace keld::audio {
class PlaybackEngine;
}

namespace keld::converter {

// Only a reference to the engine is kept, so the engine must outlive this player.
class EnginePlayer final : public SessionPlayer {
public:
    // explicit keeps an engine from turning into a player by implicit conversion.
    explicit EnginePlayer(audio::PlaybackEngine& engine) : engine_(engine) {}

    void TakeFile(const QString& path, bool playable) override;
    bool HasFile() const override;
    void StartLoading(const QString& path, const std::string& fileName, EnergySink sink) override;
    bool Loading() const override;
    int Volume() const override;
    void SetVolume(int volume) override;

    State PlayState() const override;
    std::int64_t Position() const override;
    std::int64_t FileLength() const override;
    void SetPosition(std::int64_t milliseconds) override;
    void Play() override;
    void PlayRange(int from, int until, const QString& stopText) override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void WarnLoading() override;
    void ShowStoppedAt(int milliseconds) override;

private:
    // The reference is bound at construction and never reseated, which also leaves the class
    // without copy assignment.
    audio::PlaybackEngine& engine_;
};

}  // namespace keld::converter
