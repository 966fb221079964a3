#!/usr/bin/python3
"""What WebKitWebDriver starts in place of the program: starts the program with the same arguments and
environment, passes termination signals on, and writes to $ORVALE_E2E_STATUS first "pid N", then how the
program ended ("exit N" or "signal N"), so that a test learns of a crash at once. The driver reaps its
own child; without this file the exit code and the signal would be lost. Ends as the program ended."""
import ctypes
import os
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1


def main() -> None:
    status_path = os.environ.pop("ORVALE_E2E_STATUS")
    program = os.environ.pop("ORVALE_E2E_PROGRAM")
    libc = ctypes.CDLL(None, use_errno=True)
    # The driver does not always end its browser when it is told to end itself (it is terminated at the
    # end of every test, sometimes before it has closed the session); this process and so the program
    # end with it.
    parent = os.getppid()
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:
        sys.exit(1)

    def end_with_this_process():
        # the driver may kill this process outright; the program must not outlive it
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)

    forwarded = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT)
    # A library a case loads into the program alone (harness.gated_open_env), not into the driver.
    env = dict(os.environ)
    preload = env.pop("ORVALE_E2E_PRELOAD", None)
    if preload:
        env["LD_PRELOAD"] = preload
    proc = subprocess.Popen([program, *sys.argv[1:]], env=env, preexec_fn=end_with_this_process)
    for number in forwarded:
        signal.signal(number, lambda n, _frame: proc.send_signal(n))
    with open(status_path, "a") as status:
        status.write(f"pid {proc.pid}\n")
    code = proc.wait()
    with open(status_path, "a") as status:
        status.write(f"signal {-code}\n" if code < 0 else f"exit {code}\n")
    if code < 0:
        signal.signal(-code, signal.SIG_DFL)
        os.kill(os.getpid(), -code)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
