--
-- PostgreSQL database dump
--

\restrict cpSwchKcmwoYNI0OmbHgH7z1Ru1AQvscPPkjr4yB7xxUpNFdIgJLdWwWQsVTFf5

-- Dumped from database version 15.18 (Debian 15.18-0+deb12u1)
-- Dumped by pg_dump version 15.18 (Debian 15.18-0+deb12u1)

SET statement_timeout = 0;
SET lock_timeout = 0;
SET idle_in_transaction_session_timeout = 0;
SET client_encoding = 'UTF8';
SET standard_conforming_strings = on;
SELECT pg_catalog.set_config('search_path', '', false);
SET check_function_bodies = false;
SET xmloption = content;
SET client_min_messages = warning;
SET row_security = off;

SET default_tablespace = '';

SET default_table_access_method = heap;

--
-- Name: entries; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.entries (
    recording_id text NOT NULL,
    game integer NOT NULL,
    player integer NOT NULL,
    score integer NOT NULL,
    name text DEFAULT ''::text NOT NULL
);


--
-- Name: moderation; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.moderation (
    at timestamp with time zone DEFAULT now() NOT NULL,
    recording_id text NOT NULL,
    why text NOT NULL
);


--
-- Name: recordings; Type: TABLE; Schema: public; Owner: -
--

CREATE TABLE public.recordings (
    seq bigint NOT NULL,
    id text NOT NULL,
    digest text NOT NULL,
    body text NOT NULL,
    state text NOT NULL,
    reason text DEFAULT ''::text NOT NULL,
    format integer DEFAULT 0 NOT NULL,
    unit_us integer NOT NULL,
    stated_date text DEFAULT ''::text NOT NULL,
    source text DEFAULT ''::text NOT NULL,
    submitted_at timestamp with time zone DEFAULT now() NOT NULL,
    verified_at timestamp with time zone,
    removed boolean DEFAULT false NOT NULL,
    CONSTRAINT recordings_state_check CHECK ((state = ANY (ARRAY['queued'::text, 'verified'::text, 'rejected'::text])))
);


--
-- Name: recordings_seq_seq; Type: SEQUENCE; Schema: public; Owner: -
--

CREATE SEQUENCE public.recordings_seq_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;


--
-- Name: recordings_seq_seq; Type: SEQUENCE OWNED BY; Schema: public; Owner: -
--

ALTER SEQUENCE public.recordings_seq_seq OWNED BY public.recordings.seq;


--
-- Name: recordings seq; Type: DEFAULT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.recordings ALTER COLUMN seq SET DEFAULT nextval('public.recordings_seq_seq'::regclass);


--
-- Data for Name: entries; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.entries (recording_id, game, player, score, name) FROM stdin;
a5b3d7a0024b2c7716ed2ac0	1	1	321	4144414d
a5b3d7a0024b2c7716ed2ac0	1	2	339	4c495341
e562519ad2d2c9c3349e6984	1	1	321	4144414d
e562519ad2d2c9c3349e6984	1	2	339	4c495341
aaab48c24160d3a17f154949	1	1	321	4144414d
aaab48c24160d3a17f154949	1	2	339	4c495341
083dd7e6e02a53cd82b235b6	1	1	283	4a41434b
083dd7e6e02a53cd82b235b6	2	1	521	4a494c4c
4a812a2dd2ec3401afb5a719	1	1	283	4a41434b
4a812a2dd2ec3401afb5a719	2	1	521	4a494c4c
72ca84110faa1ee55ec45496	1	1	283	4a41434b
72ca84110faa1ee55ec45496	2	1	521	4a494c4c
54db26e6b13c74a8f3785185	1	1	283	4a41434b
\.


--
-- Data for Name: moderation; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.moderation (at, recording_id, why) FROM stdin;
2026-12-31 17:38:30.940685+00	315751a817fdec7001034860	a test of moderation
\.


--
-- Data for Name: recordings; Type: TABLE DATA; Schema: public; Owner: -
--

COPY public.recordings (seq, id, digest, body, state, reason, format, unit_us, stated_date, source, submitted_at, verified_at, removed) FROM stdin;
1	a5b3d7a0024b2c7716ed2ac0	a5b3d7a0024b2c7716ed2ac0a0f2f1727b4708cecd7b4ae6940ab426c064bc6a	# zemvo recording format 1\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n70382 39 b9\n80014 03 83\n110014 01 81\n112014 39\n# check 1050014 f6d50cc9e945192e\n# check 2098592 f52bf31d592ab9e9\n# check 3147167 4b4f5efc0387941b\n# check 4194649 003097fea13ba5f3\n# check 5242958 5e4e463e3d645112\n5420002 01 81\n# check 6291476 e090c043d69b644f\n6360004 01 81\n# check 7340166 aa5d55855179a19f\n7440004 01 81\n# check 8389303 5cb4c1365ca645fe\n# check 9437953 eb6a287a9db7b789\n# check 10486347 8e70a4acdf283426\n11390005 01 81\n# check 11535877 50775c3c76c9adc0\n# check 12583056 98c134d15c2f4bd4\n12800002 01 81\n# check 13632674 5ec59419c4e5e9f5\n# check 14681904 dfd80a3b9f846cf4\n# check 15730456 5c69b8363aa6b254\n16410004 1e 9e\n16411012 20 a0\n16412004 2d ad\n16413012 0e 8e\n16414004 1e 9e\n16415012 32 b2\n16416004 01 81\n16420004 0e 8e\n16421012 26 a6\n16422004 17 97\n16423012 1f 9f\n16424004 18 98\n16425012 0e 8e\n16426004 1e 9e\n16427012 01 81\n# check 16777220 b28b80ff6662c84d\n# check 17825796 fa7730257efc7854\n# check 18874370 7daae0ec3a32e61a\n# check 19922946 feb6e4b1c62e4568\n# check 20000002 4cb3d3c6a27ceb03\n# end 20000002\n# game 1 player 1 score 321 name 4144414d ADAM\n# game 1 player 2 score 339 name 4c495341 LISA\n	verified		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.477564+00	2026-12-31 17:38:30.493311+00	f
2	e562519ad2d2c9c3349e6984	e562519ad2d2c9c3349e69842888b243eddff780dfc70d87ed9777104d7310f2	# zemvo recording format 1\n# copy 1\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n70382 39 b9\n80014 03 83\n110014 01 81\n112014 39\n# check 1050014 f6d50cc9e945192e\n# check 2098592 f52bf31d592ab9e9\n# check 3147167 4b4f5efc0387941b\n# check 4194649 003097fea13ba5f3\n# check 5242958 5e4e463e3d645112\n5420002 01 81\n# check 6291476 e090c043d69b644f\n6360004 01 81\n# check 7340166 aa5d55855179a19f\n7440004 01 81\n# check 8389303 5cb4c1365ca645fe\n# check 9437953 eb6a287a9db7b789\n# check 10486347 8e70a4acdf283426\n11390005 01 81\n# check 11535877 50775c3c76c9adc0\n# check 12583056 98c134d15c2f4bd4\n12800002 01 81\n# check 13632674 5ec59419c4e5e9f5\n# check 14681904 dfd80a3b9f846cf4\n# check 15730456 5c69b8363aa6b254\n16410004 1e 9e\n16411012 20 a0\n16412004 2d ad\n16413012 0e 8e\n16414004 1e 9e\n16415012 32 b2\n16416004 01 81\n16420004 0e 8e\n16421012 26 a6\n16422004 17 97\n16423012 1f 9f\n16424004 18 98\n16425012 0e 8e\n16426004 1e 9e\n16427012 01 81\n# check 16777220 b28b80ff6662c84d\n# check 17825796 fa7730257efc7854\n# check 18874370 7daae0ec3a32e61a\n# check 19922946 feb6e4b1c62e4568\n# check 20000002 4cb3d3c6a27ceb03\n# end 20000002\n# game 1 player 1 score 321 name 4144414d ADAM\n# game 1 player 2 score 339 name 4c495341 LISA\n	verified		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.536934+00	2026-12-31 17:38:30.537895+00	f
3	aaab48c24160d3a17f154949	aaab48c24160d3a17f154949b71a3ba2eca6504b587799899b0daf5977681842	# zemvo recording format 1\n# copy 2\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n70382 39 b9\n80014 03 83\n110014 01 81\n112014 39\n# check 1050014 f6d50cc9e945192e\n# check 2098592 f52bf31d592ab9e9\n# check 3147167 4b4f5efc0387941b\n# check 4194649 003097fea13ba5f3\n# check 5242958 5e4e463e3d645112\n5420002 01 81\n# check 6291476 e090c043d69b644f\n6360004 01 81\n# check 7340166 aa5d55855179a19f\n7440004 01 81\n# check 8389303 5cb4c1365ca645fe\n# check 9437953 eb6a287a9db7b789\n# check 10486347 8e70a4acdf283426\n11390005 01 81\n# check 11535877 50775c3c76c9adc0\n# check 12583056 98c134d15c2f4bd4\n12800002 01 81\n# check 13632674 5ec59419c4e5e9f5\n# check 14681904 dfd80a3b9f846cf4\n# check 15730456 5c69b8363aa6b254\n16410004 1e 9e\n16411012 20 a0\n16412004 2d ad\n16413012 0e 8e\n16414004 1e 9e\n16415012 32 b2\n16416004 01 81\n16420004 0e 8e\n16421012 26 a6\n16422004 17 97\n16423012 1f 9f\n16424004 18 98\n16425012 0e 8e\n16426004 1e 9e\n16427012 01 81\n# check 16777220 b28b80ff6662c84d\n# check 17825796 fa7730257efc7854\n# check 18874370 7daae0ec3a32e61a\n# check 19922946 feb6e4b1c62e4568\n# check 20000002 4cb3d3c6a27ceb03\n# end 20000002\n# game 1 player 1 score 321 name 4144414d ADAM\n# game 1 player 2 score 339 name 4c495341 LISA\n	verified		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.562681+00	2026-12-31 17:38:30.564394+00	f
4	083dd7e6e02a53cd82b235b6	083dd7e6e02a53cd82b235b6302ac289ff62d796f8de59148d9e96b5bc9ae9ba	# zemvo recording format 1\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 12.5\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n80074 01 81\n100010 02 82\n120010 01 81\n120260 39\n# check 1048744 8ddd59db6055cd1e\n# check 2097899 fa2a82ae340a8d53\n# check 3147637 6a316b2166e9c620\n4140009 01 81\n# check 4194965 b741e409d964dc8e\n# check 5243693 6aaa35628f354779\n# check 6292047 0ed092fe512115c5\n6940001 01 81\n# check 7341702 a81219aead1b872c\n# check 8389514 c6c908b31e1a7fa7\n8980002 24 a4\n8981010 1e 9e\n8982002 2e ae\n8983010 25 a5\n8984002 01 81\n9000012 01 81\n9020012 02 82\n9040012 01 81\n# check 9438262 dea7a6746c423288\n# check 10486262 bf94fbe8e068945a\n# check 11536262 5ccba6f66e57f961\n# check 12584378 5931a150a9230cde\n# check 13632118 d83bdd57687629e2\n# check 14680775 fa0eb9cfb5a9fd21\n# check 15730453 ee72610a6057efc7\n16340000 01 81\n# check 16777415 8bae7f940491b0a5\n17150006 01 81\n# check 17826945 0a3edb633dbc0747\n# check 18875837 b955aed1fc1dc681\n# check 19924749 83a419248617de53\n# check 20972174 3e999bb9ed7c2699\n21770011 24 a4\n21771003 17 97\n21772011 26 a6\n21773003 26 a6\n21774011 01 81\n# check 22020103 a7d80cc852ecf597\n# check 23068677 7ef7135fdd89acd5\n# check 24000005 26ee5f5a6236b41c\n# end 24000005\n# game 1 player 1 score 283 name 4a41434b JACK\n# game 2 player 1 score 521 name 4a494c4c JILL\n	verified		1	13	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.636782+00	2026-12-31 17:38:30.638057+00	f
5	4a812a2dd2ec3401afb5a719	4a812a2dd2ec3401afb5a719b902785485d347bfa9ee3859646eaa9a3c1933af	# zemvo recording format 1\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 0.4\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n80074 01 81\n100010 02 82\n120010 01 81\n120260 39\n# check 1048744 8ddd59db6055cd1e\n# check 2097899 fa2a82ae340a8d53\n# check 3147637 6a316b2166e9c620\n4140009 01 81\n# check 4194965 b741e409d964dc8e\n# check 5243693 6aaa35628f354779\n# check 6292047 0ed092fe512115c5\n6940001 01 81\n# check 7341702 a81219aead1b872c\n# check 8389514 c6c908b31e1a7fa7\n8980002 24 a4\n8981010 1e 9e\n8982002 2e ae\n8983010 25 a5\n8984002 01 81\n9000012 01 81\n9020012 02 82\n9040012 01 81\n# check 9438262 dea7a6746c423288\n# check 10486262 bf94fbe8e068945a\n# check 11536262 5ccba6f66e57f961\n# check 12584378 5931a150a9230cde\n# check 13632118 d83bdd57687629e2\n# check 14680775 fa0eb9cfb5a9fd21\n# check 15730453 ee72610a6057efc7\n16340000 01 81\n# check 16777415 8bae7f940491b0a5\n17150006 01 81\n# check 17826945 0a3edb633dbc0747\n# check 18875837 b955aed1fc1dc681\n# check 19924749 83a419248617de53\n# check 20972174 3e999bb9ed7c2699\n21770011 24 a4\n21771003 17 97\n21772011 26 a6\n21773003 26 a6\n21774011 01 81\n# check 22020103 a7d80cc852ecf597\n# check 23068677 7ef7135fdd89acd5\n# check 24000005 26ee5f5a6236b41c\n# end 24000005\n# game 1 player 1 score 283 name 4a41434b JACK\n# game 2 player 1 score 521 name 4a494c4c JILL\n	verified		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.704801+00	2026-12-31 17:38:30.705715+00	f
6	72ca84110faa1ee55ec45496	72ca84110faa1ee55ec4549654cd9d23dea22bea4188c762c5bae7a5b34e9276	# zemvo recording format 1\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25abc\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n80074 01 81\n100010 02 82\n120010 01 81\n120260 39\n# check 1048744 8ddd59db6055cd1e\n# check 2097899 fa2a82ae340a8d53\n# check 3147637 6a316b2166e9c620\n4140009 01 81\n# check 4194965 b741e409d964dc8e\n# check 5243693 6aaa35628f354779\n# check 6292047 0ed092fe512115c5\n6940001 01 81\n# check 7341702 a81219aead1b872c\n# check 8389514 c6c908b31e1a7fa7\n8980002 24 a4\n8981010 1e 9e\n8982002 2e ae\n8983010 25 a5\n8984002 01 81\n9000012 01 81\n9020012 02 82\n9040012 01 81\n# check 9438262 dea7a6746c423288\n# check 10486262 bf94fbe8e068945a\n# check 11536262 5ccba6f66e57f961\n# check 12584378 5931a150a9230cde\n# check 13632118 d83bdd57687629e2\n# check 14680775 fa0eb9cfb5a9fd21\n# check 15730453 ee72610a6057efc7\n16340000 01 81\n# check 16777415 8bae7f940491b0a5\n17150006 01 81\n# check 17826945 0a3edb633dbc0747\n# check 18875837 b955aed1fc1dc681\n# check 19924749 83a419248617de53\n# check 20972174 3e999bb9ed7c2699\n21770011 24 a4\n21771003 17 97\n21772011 26 a6\n21773003 26 a6\n21774011 01 81\n# check 22020103 a7d80cc852ecf597\n# check 23068677 7ef7135fdd89acd5\n# check 24000005 26ee5f5a6236b41c\n# end 24000005\n# game 1 player 1 score 283 name 4a41434b JACK\n# game 2 player 1 score 521 name 4a494c4c JILL\n	verified		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.74896+00	2026-12-31 17:38:30.749721+00	f
7	31d320337b3825ed0c57dcc7	31d320337b3825ed0c57dcc7fd7d7820e99cad61275577d5aaeba826d0081e93	# zemvo recording format 1\n# copy 3\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n70382 39 b9\n80014 03 83\n110014 01 81\n112014 39\n# check 1050014 06d50cc9e945192e\n# check 2098592 f52bf31d592ab9e9\n# check 3147167 4b4f5efc0387941b\n# check 4194649 003097fea13ba5f3\n# check 5242958 5e4e463e3d645112\n5420002 01 81\n# check 6291476 e090c043d69b644f\n6360004 01 81\n# check 7340166 aa5d55855179a19f\n7440004 01 81\n# check 8389303 5cb4c1365ca645fe\n# check 9437953 eb6a287a9db7b789\n# check 10486347 8e70a4acdf283426\n11390005 01 81\n# check 11535877 50775c3c76c9adc0\n# check 12583056 98c134d15c2f4bd4\n12800002 01 81\n# check 13632674 5ec59419c4e5e9f5\n# check 14681904 dfd80a3b9f846cf4\n# check 15730456 5c69b8363aa6b254\n16410004 1e 9e\n16411012 20 a0\n16412004 2d ad\n16413012 0e 8e\n16414004 1e 9e\n16415012 32 b2\n16416004 01 81\n16420004 0e 8e\n16421012 26 a6\n16422004 17 97\n16423012 1f 9f\n16424004 18 98\n16425012 0e 8e\n16426004 1e 9e\n16427012 01 81\n# check 16777220 b28b80ff6662c84d\n# check 17825796 fa7730257efc7854\n# check 18874370 7daae0ec3a32e61a\n# check 19922946 feb6e4b1c62e4568\n# check 20000002 4cb3d3c6a27ceb03\n# end 20000002\n# game 1 player 1 score 321 name 4144414d ADAM\n# game 1 player 2 score 339 name 4c495341 LISA\n	rejected	recording:14: the replay parts from the recording at clock 1050014	1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.7917+00	2026-12-31 17:38:30.792621+00	f
8	54db26e6b13c74a8f3785185	54db26e6b13c74a8f378518559639c023f59e352d1d83246bdd4131e24e17a29	# zemvo recording format 1\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n80074 01 81\n100010 02 82\n120010 01 81\n120260 39\n# check 1048744 8ddd59db6055cd1e\n# check 2097899 fa2a82ae340a8d53\n# check 3147637 6a316b2166e9c620\n4140009 01 81\n# check 4194965 b741e409d964dc8e\n# check 5243693 6aaa35628f354779\n# check 6292047 0ed092fe512115c5\n6940001 01 81\n# check 7341702 a81219aead1b872c\n# check 8389514 c6c908b31e1a7fa7\n8980002 24 a4\n8981010 1e 9e\n8982002 2e ae\n8983010 25 a5\n8984002 01 81\n9000012 01 81\n# check 9000012 9f82ec1e6f296528\n# end 9000012\n# game 1 player 1 score 283 name 4a41434b JACK\n	verified		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.811171+00	2026-12-31 17:38:30.817043+00	f
9	315751a817fdec7001034860	315751a817fdec7001034860350534d777267e129ecc1ccdc52b27639d932aee	# zemvo recording format 1\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n200010 39 b9\n250010 02 82\n300010 39 b9\n# check 1048760 2b5c49e64206545f\n# check 1200000 a4b5e064e2fbb33b\n# end 1200000\n# game 1 player 1 score 0 unfinished\n	verified		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:30.840845+00	2026-12-31 17:38:30.841679+00	t
10	a81a9949bfd81b9df9531a81	a81a9949bfd81b9df9531a813ea586c6ab354e209e833fed0a83f304e05be3f1	# zemvo recording format 1\n# copy 4\n# version 0.1.0 (git 7ffb7b9)\n# unit-us 25\n# started 2026-12-31T17:38:21Z\n# front-end headless\n# settings scale=fit mute=no font=built-in palette=pc blink=blink calm-flashing=no crt=no\n# then a clock a line, and the scan bytes delivered at it\nblock none\n80074 01 81\n100010 02 82\n120010 01 81\n120260 39\n# check 1048744 8ddd59db6055cd1e\n# check 2097899 fa2a82ae340a8d53\n# check 3147637 6a316b2166e9c620\n4140009 01 81\n# check 4194965 b741e409d964dc8e\n# check 5243693 6aaa35628f354779\n# check 6292047 0ed092fe512115c5\n6940001 01 81\n# check 7341702 a81219aead1b872c\n# check 8389514 c6c908b31e1a7fa7\n8980002 24 a4\n8981010 1e 9e\n8982002 2e ae\n8983010 25 a5\n8984002 01 81\n9000012 01 81\n9020012 02 82\n9040012 01 81\n# check 9438262 dea7a6746c423288\n# check 10486262 bf94fbe8e068945a\n# check 11536262 5ccba6f66e57f961\n# check 12584378 5931a150a9230cde\n# check 13632118 d83bdd57687629e2\n# check 14680775 fa0eb9cfb5a9fd21\n# check 15730453 ee72610a6057efc7\n16340000 01 81\n# check 16777415 8bae7f940491b0a5\n17150006 01 81\n# check 17826945 0a3edb633dbc0747\n# check 18875837 b955aed1fc1dc681\n# check 19924749 83a419248617de53\n# check 20972174 3e999bb9ed7c2699\n21770011 24 a4\n21771003 17 97\n21772011 26 a6\n21773003 26 a6\n21774011 01 81\n# check 22020103 a7d80cc852ecf597\n# check 23068677 7ef7135fdd89acd5\n# check 24000005 26ee5f5a6236b41c\n# end 24000005\n# game 1 player 1 score 283 name 4a41434b JACK\n# game 2 player 1 score 521 name 4a494c4c JILL\n	queued		1	25	2026-12-31T17:38:21Z	127.0.0.1	2026-12-31 17:38:31.10173+00	\N	f
\.


--
-- Name: recordings_seq_seq; Type: SEQUENCE SET; Schema: public; Owner: -
--

SELECT pg_catalog.setval('public.recordings_seq_seq', 10, true);


--
-- Name: entries entries_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.entries
    ADD CONSTRAINT entries_pkey PRIMARY KEY (recording_id, game, player);


--
-- Name: recordings recordings_digest_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.recordings
    ADD CONSTRAINT recordings_digest_key UNIQUE (digest);


--
-- Name: recordings recordings_id_key; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.recordings
    ADD CONSTRAINT recordings_id_key UNIQUE (id);


--
-- Name: recordings recordings_pkey; Type: CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.recordings
    ADD CONSTRAINT recordings_pkey PRIMARY KEY (seq);


--
-- Name: entries_score; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX entries_score ON public.entries USING btree (score DESC);


--
-- Name: recordings_queue; Type: INDEX; Schema: public; Owner: -
--

CREATE INDEX recordings_queue ON public.recordings USING btree (state, seq);


--
-- Name: entries entries_recording_id_fkey; Type: FK CONSTRAINT; Schema: public; Owner: -
--

ALTER TABLE ONLY public.entries
    ADD CONSTRAINT entries_recording_id_fkey FOREIGN KEY (recording_id) REFERENCES public.recordings(id);


--
-- PostgreSQL database dump complete
--

\unrestrict cpSwchKcmwoYNI0OmbHgH7z1Ru1AQvscPPkjr4yB7xxUpNFdIgJLdWwWQsVTFf5

