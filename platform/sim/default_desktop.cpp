// The built-in simulated desktop: a scaled main display with a second display up and to the
// left of it, three applications and a few windows, one of them showing text.
#include "sim.h"

namespace sim {

json defaultDescription() {
  static const char* TEXT = R"JSON({
  "os": {"major": 14, "minor": 5, "patch": 0, "string": "Version 14.5 (Build 23F79)"},
  "permissions": {"accessibility": true, "postEvent": true, "screenCapture": true},
  "pointer": [720, 450],
  "background": "#1e3a5f",
  "displays": [
    {"id": 1, "frame": [0, 0, 1440, 900], "scale": 2, "main": true},
    {"id": 2, "frame": [-1920, -180, 1920, 1080], "scale": 1}
  ],
  "apps": [
    {"pid": 90, "bundleId": "com.example.desktop", "name": "Desktop"},
    {"pid": 101, "bundleId": "com.example.notes", "name": "Notes",
     "ax": [
       {"AXRole": "AXWindow", "AXTitle": "Shopping list", "AXPosition": [120, 100], "AXSize": [640, 420],
        "AXEnabled": true,
        "AXChildren": [
          {"AXRole": "AXTextArea", "AXValue": "Buy milk and bread", "AXPosition": [140, 160], "AXSize": [600, 300],
           "AXEnabled": true, "AXFocused": true},
          {"AXRole": "AXTextField", "AXSubrole": "AXSecureTextField", "AXValue": "hunter2",
           "AXPlaceholderValue": "Password", "AXPosition": [140, 470], "AXSize": [300, 24], "AXEnabled": true},
          {"AXRole": "AXButton", "AXTitle": "Save", "AXPosition": [660, 470], "AXSize": [80, 24], "AXEnabled": false}
        ]}
     ]},
    {"pid": 202, "bundleId": "com.example.browser", "name": "Browser",
     "ax": [
       {"AXRole": "AXWindow", "AXTitle": "Start page", "AXPosition": [-1800, -100], "AXSize": [1200, 800],
        "AXChildren": [{"AXRole": "AXSlider", "AXValue": 3, "AXPosition": [-1700, 600], "AXSize": [200, 20]}]}
     ]},
    {"pid": 303, "name": "Helper Tool"}
  ],
  "frontmost": 101,
  "windows": [
    {"id": 40, "pid": 101, "layer": 0, "alpha": 1, "bounds": [120, 100, 640, 420], "onScreen": true,
     "owner": "Notes", "title": "Shopping list", "color": "#fffbe6",
     "text": "Buy milk and bread", "textSize": 28},
    {"id": 41, "pid": 303, "layer": 25, "alpha": 1, "bounds": [1300, 0, 140, 24], "onScreen": true,
     "owner": "Helper Tool", "color": "#444444"},
    {"id": 50, "pid": 202, "layer": 0, "alpha": 1, "bounds": [-1800, -100, 1200, 800], "onScreen": true,
     "owner": "Browser", "title": "Start page", "color": "#e8eef7", "text": "Welcome back", "textSize": 36},
    {"id": 51, "pid": 202, "layer": 0, "alpha": 1, "bounds": [200, 200, 500, 300], "onScreen": false,
     "owner": "Browser", "title": "Downloads", "color": "#cccccc"},
    {"id": 1, "pid": 90, "layer": -2147483603, "bounds": [0, 0, 1440, 900], "onScreen": true,
     "owner": "Desktop", "title": "Desktop Picture", "desktop": true, "color": "#1e3a5f"}
  ],
  "faults": {},
  "audio": {}
})JSON";
  static const json d = json::parse(TEXT);
  return d;
}

}  // namespace sim
