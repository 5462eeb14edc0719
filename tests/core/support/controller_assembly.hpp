#pragma once
// Test support: the assembled services with only the real factory's
// controller in them (and whatever a test adds before they are published):
// what the sample worker's tests need of the assembly.

#include <filesystem>
#include <memory>
#include <string>

#include <avrel/core/app/services_start.hpp>
#include <avrel/core/responder/responder.hpp>

namespace avrel::core::main::test_support {

struct ControllerAssembly {
  std::shared_ptr<AssembledServices> assembled;  // none when the controller failed
  std::shared_ptr<ControllerView> controller;
  std::shared_ptr<responder::AtcResponder> responder;
  std::string failure;
};

inline ControllerAssembly assemble_controller(const StartInputs& in, const std::filesystem::path& xplane_root) {
  ControllerAssembly out;
  auto controller =
      default_service_factory().controller(in, xplane_root, SessionIdentity{}, std::make_shared<GazetteerSlot>());
  if (!controller) {
    out.failure = controller.error();
    return out;
  }
  out.controller = *controller;
  out.responder = out.controller->responder();
  out.assembled = std::make_shared<AssembledServices>();
  out.assembled->controller = out.controller;
  out.assembled->settings = in.settings;
  return out;
}

}  // namespace avrel::core::main::test_support
