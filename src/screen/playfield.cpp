// SPDX-License-Identifier: GPL-2.0-or-later
// The page's accessors are inline in the header: every rule reads and writes cells on its hot
// path.
#include "screen/playfield.hpp"
