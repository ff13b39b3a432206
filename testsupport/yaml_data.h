// An independent reading of YAML text for the tests of the writers: libyaml's own event parser
// turned into plain data, without any of the program's YAML code, so that a file the program
// wrote is judged by another reader.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::testsupport {

// The documents of `text` as one compact JSON array (object members sorted), with plain
// scalars read as the YAML 1.2 core schema reads them (null, true, false, integers, floats) and
// every other scalar as text; aliases are followed. A syntax error gives "error: " and libyaml's
// message.
std::string LibyamlJSON(std::string_view text);

// The first document of `text` as compact JSON ("null" for no document), or the error as above.
std::string LibyamlFirstJSON(std::string_view text);

// `json` re-encoded in the compact sorted form LibyamlJSON writes, to compare with it.
std::string CanonicalJSON(std::string_view json);

}  // namespace quorvex::testsupport
