#include "search_queue.h"

SearchQueue::Placed SearchQueue::add(TD_node* node) {
  const double key = node->cost;
  if (m_blocks.empty()) {
    m_blocks.emplace_back();
    m_blocks.front().nodes.reserve(kBlockSize);
    m_blocks.front().nodes.push_back(node);
    m_blocks.front().bound = key;
    m_headAt = 0;
    return Placed::New;
  }
  Block& first = m_blocks.front();
  if (key > first.nodes[m_headAt]->cost) {
    if (m_headAt > 0) {
      // Room left in front by the entries taken out.
      first.nodes[--m_headAt] = node;
      if (key > first.bound) first.bound = key;
    } else {
      insert(m_blocks.begin(), 0, node, key);
    }
    return Placed::First;
  }
  // Behind the head: in front of the first entry whose node costs more
  // than the key, or at the tail.
  for (auto block = m_blocks.begin(); block != m_blocks.end(); ++block) {
    const std::size_t from = block == m_blocks.begin() ? m_headAt + 1 : 0;
    if (block != m_blocks.begin() && !(block->bound > key)) continue;
    double highest = 0;
    for (std::size_t i = from; i < block->nodes.size(); ++i) {
      const double cost = block->nodes[i]->cost;
      if (cost > key) {
        insert(block, i, node, key);
        return Placed::Behind;
      }
      if (cost > highest) highest = cost;
    }
    // The first block's bound also covers its head and the slots in front.
    if (block != m_blocks.begin()) block->bound = highest;
  }
  Blocks::iterator last = std::prev(m_blocks.end());
  insert(last, last->nodes.size(), node, key);
  return Placed::Behind;
}

void SearchQueue::insert(Blocks::iterator block, std::size_t at, TD_node* node, double key) {
  if (block == m_blocks.begin() && m_headAt > 0 && block->nodes.size() >= kBlockSize) {
    // A full first block gives up the slots in front of its head first.
    block->nodes.erase(block->nodes.begin(), block->nodes.begin() + static_cast<std::ptrdiff_t>(m_headAt));
    at -= m_headAt;
    m_headAt = 0;
  }
  if (block->nodes.size() >= kBlockSize) {
    // Split: the back half goes to a new block behind; the bound covers both.
    Blocks::iterator back = m_blocks.emplace(std::next(block));
    back->nodes.reserve(kBlockSize);
    const std::size_t half = block->nodes.size() / 2;
    back->nodes.assign(block->nodes.begin() + static_cast<std::ptrdiff_t>(half), block->nodes.end());
    block->nodes.resize(half);
    back->bound = block->bound;
    if (at > half) {
      at -= half;
      block = back;
    }
  }
  block->nodes.insert(block->nodes.begin() + static_cast<std::ptrdiff_t>(at), node);
  if (key > block->bound) block->bound = key;
}

TD_node* SearchQueue::take() {
  Block& first = m_blocks.front();
  TD_node* node = first.nodes[m_headAt++];
  if (m_headAt == first.nodes.size()) {
    m_blocks.pop_front();
    m_headAt = 0;
  }
  return node;
}
