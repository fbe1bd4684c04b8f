#include "search_queue.h"

SearchQueue::Placed SearchQueue::add(TD_node* node) {
  const double key = node->cost;
  if (blocks_.empty()) {
    blocks_.emplace_back();
    blocks_.front().nodes.reserve(kBlockSize);
    blocks_.front().nodes.push_back(node);
    blocks_.front().bound = key;
    headAt_ = 0;
    return Placed::New;
  }
  Block& first = blocks_.front();
  if (key > first.nodes[headAt_]->cost) {
    if (headAt_ > 0) {
      // Room left in front by the entries taken out.
      first.nodes[--headAt_] = node;
      if (key > first.bound) first.bound = key;
    } else {
      insert(blocks_.begin(), 0, node, key);
    }
    return Placed::First;
  }
  // Behind the head: in front of the first entry whose node costs more
  // than the key, or at the tail.
  for (auto block = blocks_.begin(); block != blocks_.end(); ++block) {
    const std::size_t from = block == blocks_.begin() ? headAt_ + 1 : 0;
    if (block != blocks_.begin() && !(block->bound > key)) continue;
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
    if (block != blocks_.begin()) block->bound = highest;
  }
  Blocks::iterator last = std::prev(blocks_.end());
  insert(last, last->nodes.size(), node, key);
  return Placed::Behind;
}

void SearchQueue::insert(Blocks::iterator block, std::size_t at, TD_node* node, double key) {
  if (block == blocks_.begin() && headAt_ > 0 && block->nodes.size() >= kBlockSize) {
    // A full first block gives up the slots in front of its head first.
    block->nodes.erase(block->nodes.begin(), block->nodes.begin() + static_cast<std::ptrdiff_t>(headAt_));
    at -= headAt_;
    headAt_ = 0;
  }
  if (block->nodes.size() >= kBlockSize) {
    // Split: the back half goes to a new block behind; the bound covers both.
    Blocks::iterator back = blocks_.emplace(std::next(block));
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
  Block& first = blocks_.front();
  TD_node* node = first.nodes[headAt_++];
  if (headAt_ == first.nodes.size()) {
    blocks_.pop_front();
    headAt_ = 0;
  }
  return node;
}
