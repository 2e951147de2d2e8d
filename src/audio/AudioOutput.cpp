#include "audio/AudioOutput.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibrary>

namespace keld::audio {

namespace {

/// The module's maker, loaded once; null when the module cannot be loaded.
MakeAudioOutputFunction LoadMaker()
{
    // Loaded once and never unloaded: the outputs it made run its code until
    // they are gone (a QLibrary going out of scope leaves the module loaded).
    static QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/" KELD_AUDIO_OUTPUT_MODULE));
    static const auto maker = [] {
        auto make = reinterpret_cast<MakeAudioOutputFunction>(module.resolve(kMakeAudioOutputSymbol));
        if (!make) {
            qWarning().noquote()
                << QStringLiteral("The audio output module cannot be loaded: %1").arg(module.errorString());
        }
        return make;
    }();
    return maker;
}

}  // namespace

std::unique_ptr<AudioOutput> MakeDefaultAudioOutput(const PcmFormat& format)
{
    const MakeAudioOutputFunction make = LoadMaker();
    return std::unique_ptr<AudioOutput>(make ? make(&format) : nullptr);
}

}  // namespace keld::audio
