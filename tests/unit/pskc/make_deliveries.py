#!/usr/bin/python3
"""Writes PSKC deliveries with python-pskc (the reference library) for the reader's cross-check.

    make_deliveries.py OUTDIR [SEED]

Each delivery holds TOTP keys with random serial numbers, secrets and settings. OUTDIR/manifest.json lists
every file with how it is unlocked and what each key package must read back to.
"""
import binascii
import json
import os
import random
import sys

import pskc

TOTP = 'urn:ietf:params:xml:ns:keyprov:pskc:totp'


def random_keys(rng, count):
    serials = set()
    while len(serials) < count:
        serials.add('%s%08d' % (rng.choice(['TV', 'KR', 'A']), rng.randrange(10 ** 8)))
    keys = []
    for serial in sorted(serials, key=lambda _: rng.random()):
        keys.append(dict(
            serial=serial,
            secret=bytes(rng.randrange(256) for _ in range(rng.choice([10, 20, 32, 64, 127, 128]))),
            digits=rng.choice([6, 8]),
            step=rng.choice([30, 60]),
            suite=rng.choice(['HMAC-SHA1', 'HMAC-SHA256', None])))
    return keys


def build(keys):
    container = pskc.PSKC()
    for k in keys:
        container.add_key(
            id='key-' + k['serial'], serial=k['serial'], manufacturer='Tarvik test', algorithm=TOTP,
            secret=k['secret'], response_length=k['digits'], response_encoding='DECIMAL',
            time_interval=k['step'], algorithm_suite=k['suite'])
    return container


def manifest_keys(keys):
    return [dict(serial=k['serial'], secret=binascii.hexlify(k['secret']).decode(), digits=k['digits'],
                 step=k['step'], hash='SHA256' if k['suite'] == 'HMAC-SHA256' else 'SHA1') for k in keys]


def main():
    out = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else int.from_bytes(os.urandom(4), 'big')
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    cases = []

    def add(name, keys, container, unlock, secret=None, expect_error_package=None):
        path = os.path.join(out, name + '.pskcxml')
        container.write(path)
        case = dict(file=path, unlock=unlock, keys=manifest_keys(keys))
        if unlock == 'key':
            case['keyFile'] = os.path.join(out, name + '.key')
            with open(case['keyFile'], 'w') as f:
                f.write(binascii.hexlify(secret).decode() + '\n')
        elif unlock == 'password':
            case['passwordFile'] = os.path.join(out, name + '.password')
            with open(case['passwordFile'], 'w') as f:
                f.write(secret + '\n')
        if expect_error_package is not None:
            case['refusedPackage'] = expect_error_package
        cases.append(case)
        return path

    keys = random_keys(rng, 10)
    add('plain', keys, build(keys), 'none')

    for cipher, mac in [('aes128-cbc', 'hmac-sha1'), ('aes192-cbc', 'hmac-sha256'), ('aes256-cbc', 'hmac-sha256')]:
        keys = random_keys(rng, 10)
        container = build(keys)
        key = os.urandom(int(cipher[3:6]) // 8)
        # The step is enciphered too in one of them: integers go through the same MAC and cipher.
        fields = ['secret', 'time_interval'] if cipher == 'aes256-cbc' else ['secret']
        container.encryption.setup_preshared_key(key=key, algorithm=cipher, key_name='Pre-shared', fields=fields)
        container.mac.setup(algorithm=mac)
        add('preshared-' + cipher, keys, container, 'key', key)

    for cipher, prf in [('aes128-cbc', None), ('aes256-cbc', 'hmac-sha256')]:
        keys = random_keys(rng, 10)
        container = build(keys)
        password = ''.join(rng.choice('abcdefghijkmnopqrstuvwxyz23456789-') for _ in range(16))
        container.encryption.setup_pbkdf2(password, algorithm=cipher, iterations=rng.choice([1000, 2000]), prf=prf)
        add('password-' + cipher, keys, container, 'password', password)

    # One MAC altered in the file python-pskc wrote: the whole file must be refused, naming that package.
    keys = random_keys(rng, 5)
    container = build(keys)
    key = os.urandom(16)
    container.encryption.setup_preshared_key(key=key, algorithm='aes128-cbc')
    container.mac.setup(algorithm='hmac-sha1')
    path = add('tampered', keys, container, 'key', key, expect_error_package=4)
    with open(path) as f:
        text = f.read()
    marker = '<pskc:ValueMAC>'
    at = -1
    for _ in range(4):
        at = text.index(marker, at + 1)
    first = at + len(marker)
    flipped = 'B' if text[first] == 'A' else 'A'
    with open(path, 'w') as f:
        f.write(text[:first] + flipped + text[first + 1:])

    with open(os.path.join(out, 'manifest.json'), 'w') as f:
        json.dump(dict(seed=seed, cases=cases), f, indent=1)


if __name__ == '__main__':
    main()
