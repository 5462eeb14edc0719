#pragma once
// The ATIS state as the running core builds it: speech through the voice
// pipeline, the EFB's ATIS frequencies through its knowledge store.

#include <memory>

#include <avrel/core/atis/atis.hpp>

namespace avrel::core {
struct TurnPipeline;
namespace efb {
struct EfbLink;
}

// The services over the pipeline (none: nothing can be rendered or said,
// every preparation fails) and the EFB link (none: the EFB sources are empty).
std::shared_ptr<atis::AtisServices> atis_services(std::shared_ptr<TurnPipeline> turn,
                                                  std::shared_ptr<efb::EfbLink> link);

}  // namespace avrel::core
