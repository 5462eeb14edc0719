#pragma once
// The scripted circuit at San Fernando: from the stand to the stand (or, with
// `--circuit short`, ground, take-off, one report and the landing), every
// call spoken into the core's microphone and checked by the service stand-in.

#include <map>
#include <string>

// Flies it; the exit status of the program (0 when every step held).
int fly_circuit(std::map<std::string, std::string>& opt);
