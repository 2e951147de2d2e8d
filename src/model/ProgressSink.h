// How a long operation of the model reports its progress. The converter's
// progress window implements it; the command-line tool and tests use others.
#pragma once

#include <string>
#include <string_view>

namespace keld {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    /// Sets the caption (UTF-8), shows the window above all others, at 0 %.
    virtual void Begin(std::string_view captionUtf8) = 0;
    /// Sets the position, 0 to 100; 100 or more also hides the window.
    virtual void SetProgress(int percent) = 0;
    /// Hides the window.
    virtual void Hide() = 0;
    /// Lets the user interface handle pending events, so it stays responsive.
    virtual void ProcessEvents() = 0;
    /// Starts the window's delay timer, which hides it a moment later.
    virtual void StartDelayTimer() = 0;
};

/// Reports progress to nobody.
class NullProgress final : public ProgressSink {
public:
    void Begin(std::string_view) override {}
    void SetProgress(int) override {}
    void Hide() override {}
    void ProcessEvents() override {}
    void StartDelayTimer() override {}
};

/// Tells a running disk viewer that the files of a folder changed.
class ViewerNotifier {
public:
    virtual ~ViewerNotifier() = default;

    /// Sends `folderPath` (ending in a separator) to the viewer of `edition`,
    /// when such a viewer runs; silently does nothing otherwise.
    virtual void NotifyViewer(int edition, const std::string& folderPath) = 0;
};

}  // namespace keld
