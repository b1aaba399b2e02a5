/*
 * Passes a jack menu's events to the main handler: tooltips go off while the menu is shown and
 * back on when it closes, and a null item name becomes an empty page name.
 */
#include "panel/panels/jack_menu_handler.h"

#include <string>

#include "panel/shell/imain_handler.h"
#include "panel/shell/main_handler.h"

CPanelJackMenuHandler::CPanelJackMenuHandler() { name_ = u"PanelJackMenuHandler"; }

void CPanelJackMenuHandler::ShowChanged(LPCWSTR, BOOL shown) {
    if (auto* main = dynamic_cast<CMainHandler*>(GetMainHandler())) main->EnableToolTips(shown == FALSE);
}

void CPanelJackMenuHandler::ItemChosen(LPCWSTR, int, LPCWSTR itemName) {
    if (IMainHandler* main = GetMainHandler()) main->ShowPage(itemName != nullptr ? itemName : u"", false);
}
