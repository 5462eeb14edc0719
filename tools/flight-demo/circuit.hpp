#pragma once
// The scripted circuit at San Fernando: from the stand to the stand (or, with
// `--circuit short`, ground, take-off, one report and the landing), every
// call spoken into the core's microphone and checked by the service stand-in.

#include <map>
#include <string>

// Flies it; the exit status of the program (0 when every step held).
int fly_circuit(std::map<std::string, std::string>& opt);

// Writes the circuit's calls in `language` (en or es) into `file`, one a
// line: its id, a tab, its words (UTF-8), so that a pilot's voice outside
// this program can render them beforehand (--recordings). The exit status.
int list_calls(const std::string& file, const std::string& language);
