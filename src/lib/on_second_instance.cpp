#include "lib/on_second_instance.hpp"

void on_second_instance(const framework::ApplicationHandle& app, std::vector<std::string> arguments,
                        std::string working_directory)
{
    (void)app;
    (void)arguments;
    (void)working_directory;
}
