#pragma once
// The project's JSON engine: the text reader, the value tree, records read and
// written through tables, the compact writer and numbers as text.

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/error.hpp"
#include "avrel/common/json/number_text.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/common/json/writer.hpp"
