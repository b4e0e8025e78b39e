// Names as the tools' messages show them, from the words both tools use
// (words/show.h), under the command line's namespace.
#ifndef SORAK_CLI_SHOW_H
#define SORAK_CLI_SHOW_H

#include <words/show.h>

namespace cli {

using image_words::ShowPath;

}  // namespace cli

#endif  // SORAK_CLI_SHOW_H
