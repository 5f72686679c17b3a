// What the user asked for: from the command line or the configuration dialog, told apart once
// where the text comes in and passed on as this value.
#pragma once

namespace orvel {

enum class Action {
  connect,  // the single-configuration connect
  restore,  // its undo
  pin,      // pin every configuration file that can take effect
  check,    // check the pin and report
  unpin,    // undo the pin
  cancel,   // the dialog closed without a choice
};

}  // namespace orvel
