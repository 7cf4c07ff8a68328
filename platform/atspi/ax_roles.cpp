// The one table from AT-SPI roles to the platform's role and subrole names that the host knows.
//
//   AT-SPI role                                   role                  subrole
//   frame / window / dialog / alert               AXWindow              AXStandardWindow / - / AXDialog / AXDialog
//   push button                                   AXButton
//   text, entry: single-line                      AXTextField
//   text, entry: multi-line                       AXTextArea
//   password text                                 AXTextField           AXSecureTextField
//   label, static                                 AXStaticText
//   check box                                     AXCheckBox
//   toggle button                                 AXCheckBox            AXToggle
//   radio button                                  AXRadioButton
//   combo box                                     AXComboBox
//   menu item, check/radio menu item              AXMenuItem
//   menu / menu bar                               AXMenu / AXMenuBar
//   list, list box                                AXList
//   table                                         AXTable
//   tree, tree table                              AXOutline
//   table row / table cell                        AXRow / AXCell
//   scroll pane                                   AXScrollArea
//   scroll bar                                    AXScrollBar
//   slider                                        AXSlider
//   spin button                                   AXIncrementor
//   progress bar                                  AXProgressIndicator
//   page tab list / page tab                      AXTabGroup / AXRadioButton AXTabButton
//   tool bar                                      AXToolbar
//   link                                          AXLink
//   image, icon                                   AXImage
//   filler, panel                                 AXGroup
//   application                                   AXApplication
//   anything else                                 its AT-SPI name ("tool tip", "heading", ...)
#include "ax_roles.h"

namespace plat::atspi {

AxRole axRoleFor(AtspiRole role, bool multiLine, const std::string& atspiName) {
  switch (role) {
    case ATSPI_ROLE_FRAME: return {"AXWindow", "AXStandardWindow"};
    case ATSPI_ROLE_WINDOW: return {"AXWindow", ""};
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT: return {"AXWindow", "AXDialog"};
    case ATSPI_ROLE_PUSH_BUTTON: return {"AXButton", ""};
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY: return {multiLine ? "AXTextArea" : "AXTextField", ""};
    case ATSPI_ROLE_PASSWORD_TEXT: return {"AXTextField", "AXSecureTextField"};
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC: return {"AXStaticText", ""};
    case ATSPI_ROLE_CHECK_BOX: return {"AXCheckBox", ""};
    case ATSPI_ROLE_TOGGLE_BUTTON: return {"AXCheckBox", "AXToggle"};
    case ATSPI_ROLE_RADIO_BUTTON: return {"AXRadioButton", ""};
    case ATSPI_ROLE_COMBO_BOX: return {"AXComboBox", ""};
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM: return {"AXMenuItem", ""};
    case ATSPI_ROLE_MENU: return {"AXMenu", ""};
    case ATSPI_ROLE_MENU_BAR: return {"AXMenuBar", ""};
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return {"AXList", ""};
    case ATSPI_ROLE_TABLE: return {"AXTable", ""};
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return {"AXOutline", ""};
    case ATSPI_ROLE_TABLE_ROW: return {"AXRow", ""};
    case ATSPI_ROLE_TABLE_CELL: return {"AXCell", ""};
    case ATSPI_ROLE_SCROLL_PANE: return {"AXScrollArea", ""};
    case ATSPI_ROLE_SCROLL_BAR: return {"AXScrollBar", ""};
    case ATSPI_ROLE_SLIDER: return {"AXSlider", ""};
    case ATSPI_ROLE_SPIN_BUTTON: return {"AXIncrementor", ""};
    case ATSPI_ROLE_PROGRESS_BAR: return {"AXProgressIndicator", ""};
    case ATSPI_ROLE_PAGE_TAB_LIST: return {"AXTabGroup", ""};
    case ATSPI_ROLE_PAGE_TAB: return {"AXRadioButton", "AXTabButton"};
    case ATSPI_ROLE_TOOL_BAR: return {"AXToolbar", ""};
    case ATSPI_ROLE_LINK: return {"AXLink", ""};
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON: return {"AXImage", ""};
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL: return {"AXGroup", ""};
    case ATSPI_ROLE_APPLICATION: return {"AXApplication", ""};
    default: return {atspiName, ""};
  }
}

AxValueKind axValueKindFor(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PASSWORD_TEXT: return AxValueKind::Never;
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_PAGE_TAB: return AxValueKind::Checked;
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SPIN_BUTTON:
    case ATSPI_ROLE_PROGRESS_BAR:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_LEVEL_BAR:
    case ATSPI_ROLE_DIAL: return AxValueKind::Number;
    default: return AxValueKind::Text;
  }
}

}  // namespace plat::atspi
