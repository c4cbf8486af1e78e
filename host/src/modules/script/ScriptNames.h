#pragma once

#include <QStringList>

namespace host {

// The names a script may declare at its top level: every `function NAME` (or
// `function* NAME`) and `var|let|const NAME` in the text, each once, in the order
// found, reserved words left out. Names that turn out to be nested, or not functions,
// answer undefined when the instance is made. Found as the regular expression
//   (?:\bfunction\b\s*\*?\s*|\b(?:var|let|const)\s+)([A-Za-z_$][A-Za-z0-9_$]*)
// finds them (word characters and spaces in ASCII), by a scan of the text: compiling
// that expression cost more than the scan at every start with scripts.
QStringList declaredNames(const QString& source);

} // namespace host
