// The framework's one controller, built during static initialisation.
#ifndef TESK_SAL_INST_H
#define TESK_SAL_INST_H

#include "core/sal/kavro/KavroController.h"

namespace tesk {
extern KavroController simulator;
}  // namespace tesk

#endif
