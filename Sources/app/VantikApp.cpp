#include "VantikApp.h"

#include "Terminal.h"

namespace VantikApp {

int main(int, char **)
{
    Terminal::printError(QStringLiteral("The menu-bar application is not built yet; use `vantik list`."));
    return 1;
}

} // namespace VantikApp
