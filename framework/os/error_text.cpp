#include "framework/os/error_text.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>

#include <locale.h>

namespace framework::os {

std::string error_text(int error_number)
{
    // strerror_l with the environment's locale gives the message in the user's
    // language without touching the process-wide locale.
    locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    const char* message = locale ? strerror_l(error_number, locale) : std::strerror(error_number);
    std::string text = message ? message : "";
    if (locale)
        freelocale(locale);
    while (!text.empty() && std::strchr(" \t\r\n\f", text.back()))
        text.pop_back();
    return text + " (os error " + std::to_string(error_number) + ")";
}

std::string last_error_text()
{
    return error_text(errno);
}

}  // namespace framework::os
