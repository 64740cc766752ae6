#pragma once
// Calls waiting for their answers, one line per caller, answered in turns: a caller that asks many
// questions at once waits for its own answers, not the other callers. Bridge thread only.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace a11y {

template <class Call>
class Turns {
  public:
    // More than this many calls of one caller waiting are refused rather than kept.
    static constexpr std::size_t MAX_WAITING = 256;

    // False (and the call not taken) when the caller has `MAX_WAITING` calls waiting already.
    bool push(const std::string& caller, Call call) {
        auto [line, added] = waiting_.try_emplace(caller);
        if (line->second.size() >= MAX_WAITING) {
            return false;
        }
        if (added) {
            turn_.push_back(caller);
        }
        line->second.push_back(std::move(call));
        return true;
    }

    // The first waiting call of the caller whose turn it is; that caller's next turn comes after
    // every other caller's.
    std::optional<Call> next() {
        if (turn_.empty()) {
            return std::nullopt;
        }
        std::string caller = std::move(turn_.front());
        turn_.pop_front();
        auto line = waiting_.find(caller);
        Call call = std::move(line->second.front());
        line->second.pop_front();
        if (line->second.empty()) {
            waiting_.erase(line);
        } else {
            turn_.push_back(std::move(caller));
        }
        return call;
    }

    bool empty() const { return turn_.empty(); }
    // How many callers have calls waiting.
    std::size_t callers() const { return turn_.size(); }

  private:
    std::deque<std::string> turn_; // callers with calls waiting, in the order of their turns
    std::unordered_map<std::string, std::deque<Call>> waiting_;
};

} // namespace a11y
