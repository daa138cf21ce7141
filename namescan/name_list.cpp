// SPDX-License-Identifier: MIT
#include "name_list.h"

namespace namescan {

// In case-blind alphabetical order; KEMBER appears twice, at 47 and 48.
const char* const name_list[NAME_COUNT + 1] = {
    "ADAMS",      "ALBRIGHTON", "ALDRIDGE",   "ARCHER",  "ASHBOURNE", "BAKER",     "BARTON",
    "BELL",       "BISHOP",     "BLACKSTONE", "BLAKE",   "BRADLEY",   "BRADSHAWE", "BROOK",
    "CALDWELL",   "CARTER",     "CASSEL",     "CHAPMAN", "CLARK",     "COLE",      "CROSS",
    "DALE",       "DAWSON",     "DONNELLY",   "DRAKE",   "DUNCANS",   "EVANS",     "FAIRBANK",
    "FARRELL",    "FITZGERALD", "FOSTER",     "FOX",     "FROST",     "GARNER",    "GIBBONS",
    "GRANT",      "GREENWOOD",  "HARGROVE",   "HARPER",  "HART",      "HARTWELL",  "HAYES",
    "HOLLAND",    "HUDSON",     "HUNTINGTON", "JENKINS", "JONES",     "KEMBER",    "KEMBER",
    "KENDRICK",   "KIRK",       "LANGLEY",    "LAWSON",  "LEWIS",     "LOCKHART",  "MARLOW",
    "MARTIN",     "McCABE",     "McGRAW",     "McKAY",   "McLEAN",    "McNEIL",    "MERRIT",
    "MOORE",      "MORETON",    "NEWCOMBE",   "NORTON",  "O'BRIEN",   "PARKER",    "PRESTON",
    "PRICE",      "RAINES",     "REDGRAVE",   "REEVE",   "SAWYER",    "SHELTON",   "STONE",
    "STRATTON",   "THORNHILL",  "TURNER",     "WALKER",  "WELLS",     "WEST",      "WHEELER",
    "WINTERBORN", "",
};

}  // namespace namescan
