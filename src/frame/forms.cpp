/*
 * Creates the background window on first use and runs the wiring hook before handing it out.
 */
#include "frame/forms.h"

namespace fx {

BackgroundForm& Forms::Form3()
{
    if (!form3_) {
        form3_ = std::make_unique<BackgroundForm>();
        if (form3Created)
            form3Created(*form3_);
    }
    return *form3_;
}

}  // namespace fx
