/*
 * Records the process arguments, then hands the whole run to app::run.
 */
#include "app/run.hpp"
#include "platform/arguments.hpp"

int main(int argc, char** argv) {
    platform::remember_process_arguments(argc, argv);
    app::run();
}
