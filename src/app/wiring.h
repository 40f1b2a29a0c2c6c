#pragma once
#include "frame/forms.h"

namespace fx {

// Connects every event the program handles to its handler.
void wire(Forms& forms);

}  // namespace fx
