/*
 * Each subcommand's entry point works through the arguments it is handed and throws CommandError
 * on a mistake.
 */
#pragma once

#include "CommandLine.h"

namespace orbel::tool
{

int runParams (ArgumentReader& arguments);
int runInfo (ArgumentReader& arguments);
int runRender (ArgumentReader& arguments);
int runPanel (ArgumentReader& arguments);
int runPresets (ArgumentReader& arguments);

} // namespace orbel::tool
