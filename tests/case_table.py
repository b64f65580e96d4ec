"""The runner of the checks' own tables: each row's planted input, what the
check must say of it, and its status (1 when it says anything)."""


def run_rows(rows, check):
    """Runs check(planted) for each (label, planted, expected) row, which
    gives (status, said); prints each row's verdict and returns the exit
    status: 1 where any row failed."""
    failures = 0
    for label, planted, expected in rows:
        status, said = check(planted)
        if said != expected or status != (1 if expected else 0):
            failures += 1
            print(f"FAIL  {label}: status {status}, said {said}, expected {expected}")
        else:
            print(f"ok    {label}")
    return 1 if failures else 0
