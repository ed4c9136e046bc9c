#include "lib/on_second_instance.hpp"

// The forwarded launch is dropped on purpose: see the header.
void on_second_instance(const framework::ApplicationHandle&, std::vector<std::string>, std::string) { }
