#pragma once
// The window's `writing` state for as long as a write or restore runs. However
// it ends, an error included, the flag drops and the link state is put back
// at rest, so the controls come back.

#include <functional>
#include <utility>

namespace kaldra {

class WritingScope {
public:
    WritingScope(bool& writing, std::function<void()> atEnd)
        : writing_(writing), atEnd_(std::move(atEnd)) {
        writing_ = true;
    }
    ~WritingScope() {
        writing_ = false;
        atEnd_();
    }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;

private:
    bool& writing_;
    std::function<void()> atEnd_;
};

}  // namespace kaldra
