#pragma once
// What the controller reads of the pilot's EFB aerodrome knowledge: whether
// an aerodrome is marked as not controlled, and by which source.

#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/responder/controller_context.hpp>

#include <memory>

namespace avrel::core {

std::shared_ptr<responder::EfbLinkShare> make_efb_link_share(efb_knowledge::SharedStore store);

}  // namespace avrel::core
