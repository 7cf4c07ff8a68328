// The typing table, for the GTK and the plain Xlib client alike.
#pragma once
#include <gtest/gtest.h>

#include "input_support.h"

namespace input_desktop {

// Every string of the table typed under every layout arrives exactly, and the keymap is as it
// was once typing has paused.
inline void typeTheTable(Fixture& client, Helper& helper, const std::vector<std::string>& layouts) {
  for (const std::string& layout : layouts) {
    setLayout(layout);
    const std::string keymap = keymapText();
    ASSERT_FALSE(keymap.empty());
    for (const Sample& s : SAMPLES) {
      client.clear();
      json reply = helper.request({{"cmd", "type"}, {"text", s.text}});
      EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
      EXPECT_EQ(client.dumpWhen("entry", s.text).value("entry", ""), s.text) << s.what << " under " << layout;
    }
    EXPECT_TRUE(eventually([&] { return keymapText() == keymap; })) << "keymap changed under " << layout;
    EXPECT_EQ(heldNow(), "") << layout;
  }
  setLayout("us");
}

}  // namespace input_desktop
