// Rules of suite process control that need no system: which programs belong to the suite.
#pragma once
#include <string>
