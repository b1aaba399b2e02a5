#include "driver/virtualizer/headphone_tables.h"

namespace headphone_tables {
namespace {
const Tables* g_installed = nullptr;
}  // namespace

const Tables& Current() { return g_installed != nullptr ? *g_installed : kGenerated; }

const Tables* Install(const Tables* tables) {
    const Tables* previous = g_installed != nullptr ? g_installed : &kGenerated;
    g_installed = tables == &kGenerated ? nullptr : tables;
    return previous;
}

}  // namespace headphone_tables
