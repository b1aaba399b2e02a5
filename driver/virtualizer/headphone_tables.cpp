/*
 * Keeps one shared pointer to the table set in use, null meaning the generated one, and a count
 * that grows with each Install, even of the same set.
 */
#include "driver/virtualizer/headphone_tables.h"

namespace headphone_tables {
namespace {
const Tables* g_installed = nullptr;
ULONG g_installs = 0;
}  // namespace

const Tables& Current() { return g_installed != nullptr ? *g_installed : kGenerated; }

const Tables* Install(const Tables* tables) {
    const Tables* previous = g_installed != nullptr ? g_installed : &kGenerated;
    g_installed = tables == &kGenerated ? nullptr : tables;
    ++g_installs;
    return previous;
}

ULONG Installs() { return g_installs; }

}  // namespace headphone_tables
