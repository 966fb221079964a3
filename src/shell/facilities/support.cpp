#include "shell/facilities/support.h"
#include "shell/facilities/rules/test_answers.h"
#include "shell/facilities/rules/url_scope.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

#include "libs/log/log.h"
#include "shell/shell.h"

namespace orvale::shell {}  // namespace orvale::shell
