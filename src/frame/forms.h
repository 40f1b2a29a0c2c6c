#pragma once
#include <functional>
#include <memory>

#include "frame/main_form.h"

namespace fx {

// The program's two windows; each exists once.
class Forms {
public:
    MainForm Form1;
    // Created, hidden, at its first reference.
    BackgroundForm& Form3();
    [[nodiscard]] bool Form3Exists() const { return form3_ != nullptr; }

    std::function<void(BackgroundForm&)> form3Created;

private:
    std::unique_ptr<BackgroundForm> form3_;
};

}  // namespace fx
