// The version of what the delivery check measures in a file.
#pragma once

namespace keld::check {

/// The version of the measurement: part of the key of every fact the check
/// cache keeps, so that facts measured by another version are never served.
/// Bump it with every change that can change a figure of the facts
/// (loudness, peaks, silence, span, what is read from the file).
inline constexpr int kMeasurementVersion = 1;

}  // namespace keld::check
