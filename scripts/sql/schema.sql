-- The tables of the sales system that acerto reads (and, for venda_receita.qtde,
-- writes), as the pharmacy's server has them: latin1, InnoDB.
-- Load into an empty database: mariadb --default-character-set=utf8mb4 DB < schema.sql
-- Plain statements only, no character-set change: tests run it statement by
-- statement on their own connection.

DROP TABLE IF EXISTS venda_sngpc;
DROP TABLE IF EXISTS venda_receita;
DROP TABLE IF EXISTS medico;
DROP TABLE IF EXISTS movment;
DROP TABLE IF EXISTS produto;
DROP TABLE IF EXISTS grupo;

CREATE TABLE grupo (
  grupo_id INT NOT NULL,
  descricao VARCHAR(40) NOT NULL DEFAULT '',
  controlado CHAR(1) DEFAULT 'N',
  apagado CHAR(1) DEFAULT 'N',
  PRIMARY KEY (grupo_id)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE produto (
  produto_id INT NOT NULL,
  grupo_id INT DEFAULT NULL,
  descricao VARCHAR(80) DEFAULT NULL,
  codigo_barras VARCHAR(20) DEFAULT NULL,
  preco_venda DECIMAL(10,2) NOT NULL DEFAULT 0.00,
  apagado CHAR(1) DEFAULT 'N',
  PRIMARY KEY (produto_id),
  KEY idx_produto_grupo (grupo_id),
  KEY idx_produto_barras (codigo_barras)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

-- One row per line of a sale, transfer or other stock movement.
-- oper: 1 entrada, 2 venda à vista, 3 venda a prazo, 4 transferência,
-- 5 ajuste de estoque, 6 perda, 7 devolução.
CREATE TABLE movment (
  movment_id BIGINT NOT NULL AUTO_INCREMENT,
  filial_id INT NOT NULL,
  dafilial_id INT DEFAULT NULL,
  numlanc BIGINT DEFAULT NULL,
  produto_id INT NOT NULL,
  oper TINYINT DEFAULT NULL,
  quanti_uni INT DEFAULT NULL,
  valor_unit DECIMAL(10,2) NOT NULL DEFAULT 0.00,
  valor_desconto DECIMAL(10,2) NOT NULL DEFAULT 0.00,
  data_hora DATETIME DEFAULT NULL,
  usuario VARCHAR(20) DEFAULT NULL,
  apagado CHAR(1) DEFAULT 'N',
  cancelado CHAR(1) DEFAULT 'N',
  PRIMARY KEY (movment_id),
  KEY idx_movment_data (data_hora),
  KEY idx_movment_filial_data (filial_id, data_hora),
  KEY idx_movment_numlanc (numlanc),
  KEY idx_movment_produto (produto_id)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

CREATE TABLE medico (
  medico_id INT NOT NULL,
  nome VARCHAR(40) DEFAULT NULL,
  crm VARCHAR(15) DEFAULT NULL,
  uf CHAR(2) DEFAULT NULL,
  apagado CHAR(1) DEFAULT 'N',
  PRIMARY KEY (medico_id)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

-- The prescription that goes with a sale line of a controlled product;
-- qtde is the quantity written on it, which acerto corrects.
CREATE TABLE venda_receita (
  venda_receita_id BIGINT NOT NULL AUTO_INCREMENT,
  movment_id BIGINT NOT NULL,
  filial_id INT NOT NULL,
  medico_id INT DEFAULT NULL,
  numero VARCHAR(10) DEFAULT NULL,
  qtde INT DEFAULT NULL,
  data_receita DATE DEFAULT NULL,
  tipo_receita CHAR(1) DEFAULT NULL,
  apagado CHAR(1) DEFAULT 'N',
  PRIMARY KEY (venda_receita_id),
  KEY idx_venda_receita_movment (movment_id, filial_id),
  KEY idx_venda_receita_medico (medico_id)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;

-- The buyer's data sent to the controlled-drugs register.
CREATE TABLE venda_sngpc (
  venda_sngpc_id BIGINT NOT NULL AUTO_INCREMENT,
  movment_id BIGINT NOT NULL,
  filial_id INT NOT NULL,
  comprador_nome VARCHAR(40) DEFAULT NULL,
  comprador_documento VARCHAR(20) DEFAULT NULL,
  comprador_orgao CHAR(6) DEFAULT NULL,
  comprador_uf CHAR(2) DEFAULT NULL,
  enviado CHAR(1) DEFAULT 'N',
  apagado CHAR(1) DEFAULT 'N',
  PRIMARY KEY (venda_sngpc_id),
  KEY idx_venda_sngpc_movment (movment_id)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;
