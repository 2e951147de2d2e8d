// Whether a test can play into the PulseAudio null sink "nullsink" that
// scripts/test.sh starts (reached through PULSE_SERVER, the default output).
#pragma once

#include <QProcess>

#include <string>

namespace keld::test {

inline const char* const kNullSink = "nullsink";

/// Why playback cannot reach the null sink (empty when it can).
inline std::string NullSinkUnavailable()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        return "PULSE_SERVER is not set";
    }
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!info.waitForFinished(10000) || info.exitStatus() != QProcess::NormalExit || info.exitCode() != 0) {
        return "no PulseAudio server answers at " + qEnvironmentVariable("PULSE_SERVER").toStdString();
    }
    QProcess sink;
    sink.start(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")});
    const QByteArray output = sink.waitForFinished(10000) ? sink.readAllStandardOutput().trimmed() : QByteArray();
    if (output != kNullSink) {
        return "the default audio output is \"" + output.toStdString() + "\", not the null sink " + kNullSink;
    }
    return {};
}

/// Whether a test without the null sink is to fail rather than be skipped.
inline bool AudioRequired()
{
    return qEnvironmentVariable("KELD_REQUIRE_AUDIO") == QLatin1String("1");
}

}  // namespace keld::test
