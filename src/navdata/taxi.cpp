/*
 * Turns an airport's taxi rows into a directed graph and finds a plausible taxi route through it.
 * build_graph resolves ids to positions, splits two-way rows into two edges and labels connected
 * components; the other functions rely on those positions and labels. nearest_node and
 * nearest_taxiway tie a coordinate to the network. route checks the request, runs search for the
 * cheapest edge list, has describe_route turn it into names, lengths and runway use, and rejects a
 * result that is far longer than the straight line.
 */
#include <avrel/navdata/taxi.hpp>

#include <algorithm>
#include <bit>
#include <limits>
#include <queue>
#include <unordered_map>
#include "navdata_support.hpp"

namespace avrel::navdata::taxi {

namespace {

// The factors multiply an edge's length into a search cost. A 100 m edge of an unlisted runway
// reached from another name costs 100 * 1.35 * 4 = 540; on a listed runway it costs 3375.
constexpr double SAME_NAME_BREAK_FACTOR = 1.35;
constexpr double LISTED_RUNWAY_FACTOR = 25.0;
constexpr double RUNWAY_FACTOR = 4.0;
constexpr double MAX_DETOUR = 3.0;
constexpr std::uint32_t MAX_NAME_POSITION = 65535;

using detail::total_order_key;

// A search state: node and the name of the edge that reached it.
using StateKey = std::uint64_t;
// The multiplier leaves room for 65536 names plus zero for no name, so no two states share a key.
// Node 2 without a name gives 131074, and with name 5 gives 131080.
StateKey state_key(std::uint32_t node, std::optional<std::uint16_t> name) noexcept {
  return static_cast<std::uint64_t>(node) * 65537U + (name ? static_cast<std::uint64_t>(*name) + 1U : 0U);
}

struct Open {
  double f;
  double g;
  std::uint32_t node;
  std::optional<std::uint16_t> name;
};

// priority_queue keeps its greatest element on top, so the comparison is turned round to bring out
// the lowest f.
struct OpenLater {
  bool operator()(const Open& a, const Open& b) const noexcept { return total_order_key(a.f) > total_order_key(b.f); }
};

struct Predecessor {
  StateKey previous;
  std::uint32_t edge;
};

// Null stands for an edge without a name or with a position outside the name table.
const std::string* name_text(const TaxiGraph& g, const TaxiEdge& e) noexcept {
  if (!e.name || *e.name >= g.names.size()) {
    return nullptr;
  }
  return &g.names[*e.name];
}

}  // namespace

std::string_view taxi_error_name(TaxiError e) noexcept {
  switch (e) {
    case TaxiError::NetworkTooSparse: return "NetworkTooSparse";
    case TaxiError::NotConnected: return "NotConnected";
    case TaxiError::ImplausiblyLong: return "ImplausiblyLong";
    case TaxiError::AircraftTooLarge: return "AircraftTooLarge";
  }
  return "unknown";
}

TaxiGraph build_graph(const AptAirport& airport) {
  TaxiGraph g;
  std::unordered_map<std::uint32_t, std::uint32_t> by_id;
  by_id.reserve(airport.taxi_nodes.size());
  for (const AptTaxiNode& n : airport.taxi_nodes) {
    // Later nodes with an id already seen are dropped, so the first row for an id decides its
    // coordinates.
    if (by_id.emplace(n.id, static_cast<std::uint32_t>(g.nodes.size())).second) {
      g.nodes.push_back(TaxiNode{n.lat, n.lon, n.id, UNASSIGNED_COMPONENT});
    }
  }
  g.out_edges.resize(g.nodes.size());
  std::unordered_map<std::string, std::uint16_t> by_name;
  for (const AptTaxiEdge& row : airport.taxi_edges) {
    const auto f = by_id.find(row.from);
    const auto t = by_id.find(row.to);
    // A row that refers to an unknown node is skipped.
    if (f == by_id.end() || t == by_id.end()) {
      continue;
    }
    const TaxiNode& a = g.nodes[f->second];
    const TaxiNode& b = g.nodes[t->second];
    TaxiEdge e;
    e.from = f->second;
    e.to = t->second;
    e.length_m = distance_m(a.lat, a.lon, b.lat, b.lon);
    e.is_runway = row.is_runway;
    e.width_class = row.width_class;
    if (row.name) {
      const auto [it, fresh] = by_name.try_emplace(*row.name, 0);
      if (fresh) {
        // The clamp keeps the narrowing cast from wrapping round to low positions that belong to
        // other names.
        it->second = static_cast<std::uint16_t>(std::min<std::size_t>(g.names.size(), MAX_NAME_POSITION));
        g.names.push_back(*row.name);
      }
      e.name = it->second;
    }
    g.out_edges[e.from].push_back(static_cast<std::uint32_t>(g.edges.size()));
    g.edges.push_back(e);
    // A one-way row gets only the edge in its own direction. The reverse edge copies name, length
    // and width class, so both directions cost the same.
    if (!row.one_way) {
      TaxiEdge r = e;
      std::swap(r.from, r.to);
      g.out_edges[r.from].push_back(static_cast<std::uint32_t>(g.edges.size()));
      g.edges.push_back(r);
    }
  }
  // Components over the undirected network.
  std::vector<std::vector<std::uint32_t>> neighbours(g.nodes.size());
  // One-way edges are followed both ways here, so two nodes in one component may still have no
  // permitted route between them; search has the last word on that.
  for (const TaxiEdge& e : g.edges) {
    neighbours[e.from].push_back(e.to);
    neighbours[e.to].push_back(e.from);
  }
  std::uint32_t next_component = 0;
  std::vector<std::uint32_t> stack;
  for (std::uint32_t i = 0; i < g.nodes.size(); ++i) {
    if (g.nodes[i].component != UNASSIGNED_COMPONENT) {
      continue;
    }
    const std::uint32_t c = next_component++;
    g.nodes[i].component = c;
    stack.push_back(i);
    std::size_t size = 0;
    while (!stack.empty()) {
      const std::uint32_t n = stack.back();
      stack.pop_back();
      ++size;
      for (const std::uint32_t m : neighbours[n]) {
        if (g.nodes[m].component == UNASSIGNED_COMPONENT) {
          // Labelled when pushed rather than when popped, so a node enters the stack once and size
          // counts it once.
          g.nodes[m].component = c;
          stack.push_back(m);
        }
      }
    }
    if (size >= g.main_component_size) {  // ties: the one found last
      g.main_component_size = size;
      g.main_component = c;
    }
  }
  return g;
}

// Looks for the nearest edge of the main component, then picks the end closer to the projected
// point; a fraction of exactly 0.5 picks the far end. The distance returned is to the edge, not to
// the chosen node. Nodes are measured directly only if the main component has no edge.
std::optional<NodeHit> nearest_node(const TaxiGraph& g, double lat, double lon) {
  std::optional<NodeHit> best;
  for (const TaxiEdge& e : g.edges) {
    const TaxiNode& a = g.nodes[e.from];
    // Testing one end is enough, because an edge never joins two components.
    if (a.component != g.main_component) {
      continue;
    }
    const TaxiNode& b = g.nodes[e.to];
    const SegmentProjection p = project_on_segment(lat, lon, a.lat, a.lon, b.lat, b.lon);
    if (!best || p.distance_m < best->distance_m) {
      best = NodeHit{p.fraction < 0.5 ? e.from : e.to, p.distance_m};
    }
  }
  if (best || g.nodes.empty()) {
    return best;
  }
  for (std::uint32_t i = 0; i < g.nodes.size(); ++i) {
    const double d = distance_m(lat, lon, g.nodes[i].lat, g.nodes[i].lon);
    if (!best || d < best->distance_m) {
      best = NodeHit{i, d};
    }
  }
  return best;
}

// Considers every edge, runways and side components included. If the nearest edge has no name, the
// hit carries no name either; a named edge further off is not taken instead.
std::optional<TaxiwayHit> nearest_taxiway(const TaxiGraph& g, double lat, double lon) {
  const TaxiEdge* best = nullptr;
  double best_d = 0.0;
  for (const TaxiEdge& e : g.edges) {
    const TaxiNode& a = g.nodes[e.from];
    const TaxiNode& b = g.nodes[e.to];
    const double d = segment_distance_m(lat, lon, a.lat, a.lon, b.lat, b.lon);
    if (best == nullptr || d < best_d) {
      best = &e;
      best_d = d;
    }
  }
  if (best == nullptr) {
    return std::nullopt;
  }
  const std::string* name = name_text(g, *best);
  return TaxiwayHit{name != nullptr ? std::optional<std::string>(*name) : std::nullopt, best_d};
}

// Compares the whole name first, then each part between slashes. For "09L/27R" with "27R" listed,
// the full name and "09L" fail and "27R" matches. An unnamed edge is never listed.
bool on_listed_runway(const TaxiGraph& g, const TaxiEdge& e, const TaxiConstraints& c) {
  const std::string* name = name_text(g, e);
  if (name == nullptr || c.runways.empty()) {
    return false;
  }
  const auto listed = [&](std::string_view candidate) {
    return std::find(c.runways.begin(), c.runways.end(), candidate) != c.runways.end();
  };
  if (listed(*name)) {
    return true;
  }
  std::string_view rest = *name;
  while (true) {
    const std::size_t slash = rest.find('/');
    if (listed(rest.substr(0, slash))) {
      return true;
    }
    if (slash == std::string_view::npos) {
      return false;
    }
    rest.remove_prefix(slash + 1);
  }
}

// A* over pairs of node and arriving name. The name belongs to the state because the price of the
// next edge depends on it, so a dearer arrival under another name may still lead to the cheaper
// route. The result lists edge positions in travel order, and is empty when start equals goal.
std::optional<std::vector<std::uint32_t>> search(const TaxiGraph& g, std::uint32_t start, std::uint32_t goal,
                                                 const TaxiConstraints& c) {
  if (start >= g.nodes.size() || goal >= g.nodes.size()) {
    return std::nullopt;
  }
  const TaxiNode& goal_node = g.nodes[goal];
  const auto h = [&](std::uint32_t n) {
    return distance_m(g.nodes[n].lat, g.nodes[n].lon, goal_node.lat, goal_node.lon);
  };
  std::priority_queue<Open, std::vector<Open>, OpenLater> open;
  std::unordered_map<StateKey, double> best_g;
  std::unordered_map<StateKey, Predecessor> came_from;
  best_g.reserve(g.nodes.size() * 2);
  came_from.reserve(g.nodes.size() * 2);
  const StateKey start_key = state_key(start, std::nullopt);
  best_g[start_key] = 0.0;
  // The start has no name, so the first edge is never charged for a name change.
  open.push(Open{h(start), 0.0, start, std::nullopt});
  while (!open.empty()) {
    const Open cur = open.top();
    open.pop();
    const StateKey key = state_key(cur.node, cur.name);
    if (cur.node == goal) {
      std::vector<std::uint32_t> path;
      StateKey k = key;
      // Ends safely at the start state: it holds cost 0 and each step adds to the cost, so it is
      // never given a predecessor.
      while (k != start_key) {
        const Predecessor& p = came_from.at(k);
        path.push_back(p.edge);
        k = p.previous;
      }
      std::reverse(path.begin(), path.end());
      return path;
    }
    // An improved state is pushed again while its old entry stays in the queue; this drops the
    // outdated copy.
    if (const auto it = best_g.find(key); it != best_g.end() && it->second < cur.g) {
      continue;
    }
    for (const std::uint32_t ei : g.out_edges[cur.node]) {
      const TaxiEdge& e = g.edges[ei];
      // An edge of unknown width class is let through; only a known class below the minimum closes
      // it.
      if (c.min_width_class != WIDTH_CLASS_NONE && e.width_class != WIDTH_CLASS_NONE &&
          e.width_class < c.min_width_class) {
        continue;
      }
      // The 1 m floor gives zero-length edges a cost too. As the factors only raise the cost, it
      // stays at or above the length and the straight-line estimate does not overshoot.
      double cost = std::max(e.length_m, 1.0);
      // An unnamed edge on either side of the join causes no surcharge.
      if (cur.name && e.name && *cur.name != *e.name) {
        cost *= SAME_NAME_BREAK_FACTOR;
      }
      if (e.is_runway) {
        cost *= on_listed_runway(g, e, c) ? LISTED_RUNWAY_FACTOR : RUNWAY_FACTOR;
      }
      const double ng = cur.g + cost;
      const StateKey nk = state_key(e.to, e.name);
      const auto [it, fresh] = best_g.try_emplace(nk, ng);
      if (!fresh) {
        if (it->second <= ng) {
          continue;
        }
        it->second = ng;
      }
      came_from[nk] = Predecessor{key, ei};
      open.push(Open{ng + h(e.to), ng, e.to, e.name});
    }
  }
  return std::nullopt;
}

// The runway whose centreline passes through a node of the network: the node
// joins two of its edges, so a taxiway through it crosses the runway (a node
// at a runway's end, where a parallel taxiway meets it, is not a crossing). A
// listed runway counts too: the route may use it, but crossing it is crossing
// a runway all the same.
std::optional<std::uint32_t> crossed_runway_edge(const TaxiGraph& g, std::uint32_t node) {
  if (node >= g.out_edges.size()) {
    return std::nullopt;
  }
  std::optional<std::uint32_t> first;
  for (const std::uint32_t ei : g.out_edges[node]) {
    const TaxiEdge& e = g.edges[ei];
    const std::string* name = name_text(g, e);
    if (!e.is_runway || name == nullptr) {
      continue;
    }
    if (!first) {
      first = ei;
    } else if (*name_text(g, g.edges[*first]) == *name) {
      return first;
    }
  }
  return std::nullopt;
}

TaxiRoute describe_route(const TaxiGraph& g, const std::vector<std::uint32_t>& edges, double straight_m,
                         const TaxiConstraints& c) {
  TaxiRoute r;
  // Beside r.runways: the nodes where the route first got on each runway's
  // edges and last left them.
  std::vector<std::optional<std::pair<std::uint32_t, std::uint32_t>>> runs;
  // Returns the position of the runway in r.runways, adding it on first sight. runs grows in step,
  // so one position serves both. The taxiway count stored with it tells how many taxiway names
  // came before the runway.
  const auto note_runway = [&](const TaxiEdge& e, const std::string& name) -> std::size_t {
    const auto seen =
        std::find_if(r.runways.begin(), r.runways.end(), [&](const RouteRunway& rr) { return rr.name == name; });
    if (seen != r.runways.end()) {
      return static_cast<std::size_t>(seen - r.runways.begin());
    }
    r.runways.push_back(RouteRunway{name, on_listed_runway(g, e, c), r.taxiways.size(), 0.0, 0.0});
    runs.emplace_back();
    return r.runways.size() - 1;
  };
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const TaxiEdge& e = g.edges[edges[i]];
    // A taxiway crossing a runway meets its centreline at a shared node: a
    // node between two edges of the route that also belongs to a runway.
    if (i > 0 && !e.is_runway) {
      if (const auto crossed = crossed_runway_edge(g, e.from)) {
        (void)note_runway(g.edges[*crossed], *name_text(g, g.edges[*crossed]));
      }
    }
    r.length_m += e.length_m;
    const std::string* name = name_text(g, e);
    if (!e.is_runway) {
      if (name == nullptr) {
        ++r.unnamed_edges;
      } else if (r.taxiways.empty() || r.taxiways.back() != *name) {
        r.taxiways.push_back(*name);
      }
    } else if (name != nullptr) {
      // note_runway may grow runs, but it returns before the element is looked up, so the
      // reference stays valid.
      auto& run = runs[note_runway(e, *name)];
      // Keeps the first entry node and moves the exit along: edges 4 to 7 and 7 to 9 leave the
      // pair 4, 9.
      run = std::pair{run ? run->first : e.from, e.to};
    }
  }
  for (std::size_t i = 0; i < r.runways.size(); ++i) {
    // A runway that was merely crossed has no run and keeps zero length and bearing.
    if (runs[i]) {
      const TaxiNode& on = g.nodes[runs[i]->first];
      const TaxiNode& off = g.nodes[runs[i]->second];
      r.runways[i].run_m = distance_m(on.lat, on.lon, off.lat, off.lon);
      r.runways[i].run_bearing_deg = initial_bearing_deg(on.lat, on.lon, off.lat, off.lon);
    }
  }
  r.edge_count = edges.size();
  r.straight_m = straight_m;
  return r;
}

// The checks run from cheap to costly, and the range test stands before the component lookup
// because that lookup indexes the nodes.
std::expected<TaxiRoute, TaxiError> route(const TaxiGraph& g, std::uint32_t start, std::uint32_t goal,
                                          const TaxiConstraints& c) {
  if (g.main_component_size < MIN_NETWORK || g.edges.size() < MIN_NETWORK) {
    return std::unexpected(TaxiError::NetworkTooSparse);
  }
  if (start >= g.nodes.size() || goal >= g.nodes.size() || g.nodes[start].component != g.nodes[goal].component) {
    return std::unexpected(TaxiError::NotConnected);
  }
  if (start == goal) {
    return std::unexpected(TaxiError::NetworkTooSparse);
  }
  const double straight = distance_m(g.nodes[start].lat, g.nodes[start].lon, g.nodes[goal].lat, g.nodes[goal].lon);
  const auto path = search(g, start, goal, c);
  if (!path) {
    // With a width limit set, a failed search is put down to the limit; the search is not repeated
    // without it.
    return std::unexpected(c.min_width_class == WIDTH_CLASS_NONE ? TaxiError::NotConnected
                                                                 : TaxiError::AircraftTooLarge);
  }
  TaxiRoute r = describe_route(g, *path, straight, c);
  // A 1300 m route between points 400 m apart has ratio 3.25 and is refused. The first test avoids
  // dividing by zero when both nodes share a position.
  if (straight > 0.0 && r.length_m / straight > MAX_DETOUR) {
    return std::unexpected(TaxiError::ImplausiblyLong);
  }
  return r;
}

}  // namespace avrel::navdata::taxi
