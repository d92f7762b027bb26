# Sourced by the libraries that start servers. bash runs a suite's EXIT trap when the suite
# ends, but not when a signal ends it: these traps turn the signals into an exit, so that the
# suite's cleanup stops every server it started, by the server's own pid, in every outcome.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
